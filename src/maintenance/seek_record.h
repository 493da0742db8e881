#pragma once
// F8: going to a record by its number.

namespace tb {

struct Editor;

// Asks for a record number (1 to the count) and shows that record; any other number beeps.
void SeekRecord(Editor& e);

}  // namespace tb
