/*
 * Checks for free space before a file is built; when it is short, an interactive caller gets false
 * and any other run ends with code 1.
 */
#include "core/disk_space.h"

#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "host/path_names.h"

namespace tb {

bool RoomToBuild(Program& p, const std::string& builtFile, std::int64_t bytesNeeded, std::string_view noSpaceText,
                 bool interactive) {
  // Exactly bytesNeeded free is still too little.
  if (p.fs.FreeBytes(host::DirectoryOf(p.fs.ResolvedPath(builtFile))) > bytesNeeded) return true;
  if (interactive) {
    StatusMessage(p, noSpaceText);
    p.console.Delay(3000);
    return false;
  }
  p.console.Write(noSpaceText);
  p.console.Delay(3000);
  EndProgram(1);
}

}  // namespace tb
