/*
 * Tries both ownership and group sharing, even when the first fails.
 */
#include "core/board_files.h"

namespace tb {

void GiveToBoard(host::File& file, const std::string& userFile) {
  (void)file.TakeOwnerOf(userFile);
  (void)file.ShareWithGroupOf(userFile);
}

}  // namespace tb
