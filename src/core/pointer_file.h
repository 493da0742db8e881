#pragma once
// TBUSERS.PTR, the name index: building it from the user file and testing a name.
#include <cstdint>
#include <string_view>

namespace tb {

struct Program;

// Builds TBUSERS.PTR afresh from TBUSERS.DAT. interactive: messages on the status line and a
// return on too little space; otherwise plain lines and exit code 1 on too little space.
// Returns the records written, or -1 when nothing was rebuilt.
std::int32_t BuildPointerFile(Program& p, bool interactive);

// Writes the name of RecordBuffer at entry index of TBUSERS.PTR, so the index follows the record.
void WritePointerName(Program& p, std::int32_t index);
// The same for the user record bytes user (315 bytes), without an end on failure: 0, or the errno.
int WritePointerNameOf(Program& p, std::int32_t index, const std::uint8_t* user);
// The number of the first pointer record other than index that holds exactly this name, or -1.
std::int32_t PointerRecordHolding(Program& p, std::string_view name, std::int32_t index);

// True when a pointer record holds exactly this name, after telling the sysop so.
bool NameInUse(Program& p, std::string_view name);
// The same test without a word: true when TBUSERS.PTR as it is on the disk holds the name.
bool PointerFileHolds(Program& p, std::string_view name);
// Row 24: the name is taken.
void SayNameInUse(Program& p, std::string_view name);

}  // namespace tb
