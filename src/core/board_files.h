#pragma once
// The files a run makes beside the data files (TBUSERS.LCK, TBUSERS.CHG, TBUSERS.JNL) must
// serve every account that runs the board, not only the one that happened to make them.
#include <string>

#include "host/file_system.h"

namespace tb {

// Hands a file this run made (or, for the lock file, met) in the data directory to the board:
// made by root, it belongs to the owner of the user file (userFile, its path), so the board's
// own account is not shut out by root's first run; on a board whose user file a group may
// write, it takes that group and its read and write bits. What cannot be changed is left.
void GiveToBoard(host::File& file, const std::string& userFile);

}  // namespace tb
