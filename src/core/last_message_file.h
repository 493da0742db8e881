#pragma once
// TBUSERS.MSG, the last-message pointers: rebuilding it from the user file.

namespace tb {

struct Program;

// Rebuilds TBUSERS.MSG with every pointer zero, keeping the old file as TBUSERS.$SG the
// first time. The interactive form tests the space before it touches the old file, so a
// refused rebuild leaves TBUSERS.MSG open and unchanged.
void BuildLastMessageFile(Program& p, bool interactive);

}  // namespace tb
