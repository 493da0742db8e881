#pragma once
// TBUSERS.MSG, the last-message pointers: rebuilding it from the user file.

#include "core/user_record.h"

namespace tb {

struct Program;

// Makes the last-message buffer a new user's record: the name, every pointer and the flag 0;
// the reserved bytes stay as the buffer holds them.
void FillFreshLastMessage(Program& p, const StringField<30>& userName);

// Rebuilds TBUSERS.MSG with every pointer zero, keeping the old file as TBUSERS.$SG the
// first time. The interactive form tests the space before it touches the old file, so a
// refused rebuild leaves TBUSERS.MSG open and unchanged. keepOldRecords: the repair of a file
// out of step instead, which gives each user the old record holding the user's name where
// there is one (see KeptLastMessages); the others get the empty record. Returns the records
// written, or -1 when nothing was rebuilt.
std::int32_t BuildLastMessageFile(Program& p, bool interactive, bool keepOldRecords = false);

}  // namespace tb
