#pragma once
// TBUSERS.MSG, the last-message pointers: rebuilding it from the user file.

#include "core/user_record.h"

namespace tb {

struct Program;

// Makes the last-message buffer a new user's record: the name, every pointer and the flag 0;
// the reserved bytes stay as the buffer holds them.
void FillFreshLastMessage(Program& p, const StringField<30>& userName);

// What a rebuild of TBUSERS.MSG gives each user: the empty record, or (the repair of a file
// out of step) the old record holding the user's name where there is one (see
// KeptLastMessages), the empty record for the others.
enum class LastMessageRecords { Empty, KeptByName };

// Rebuilds TBUSERS.MSG with every pointer zero (or the records kept by name), keeping the old
// file as TBUSERS.$SG the first time. The interactive form tests the space before it touches
// the old file, so a refused rebuild leaves TBUSERS.MSG open and unchanged. Returns the
// records written, or -1 when nothing was rebuilt.
std::int32_t BuildLastMessageFile(Program& p, bool interactive,
                                  LastMessageRecords records = LastMessageRecords::Empty);

}  // namespace tb
