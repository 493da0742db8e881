#pragma once
// Defaults of a new user record.

namespace tb {

struct Program;

// Sets the defaults of a new user in RecordBuffer (today's dates from the program's clock).
void ApplyNewRecordDefaults(Program& p);

// Fills RecordBuffer as the first record of a new TBUSERS.DAT.
void FillFirstRecord(Program& p);

}  // namespace tb
