#pragma once
// The space test before a companion file is built anew from the user file.
#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

struct Program;

// True when more than bytesNeeded are free on the disk that is to hold the new file beside
// builtFile (a linked file's target's disk). Otherwise the sysop
// reads noSpaceText: on the status line, with time to read it before the editor's prompt
// covers row 24, and false is returned (interactive); or as plain text, and the run ends
// with exit code 1.
bool RoomToBuild(Program& p, const std::string& builtFile, std::int64_t bytesNeeded, std::string_view noSpaceText, bool interactive);

}  // namespace tb
