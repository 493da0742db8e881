#pragma once
// A run on data files it may read but not write (a backup copy, another account's board):
// browsing and searching go on, every change is refused with the same words.
#include <string>

#include "core/program.h"

namespace tb {

// "TBUSERS.DAT is read-only: changes are refused".
std::string ReadOnlyText(const Program& p);

// True when this run may change the data files; otherwise the bell and ReadOnlyText on row 24.
bool ChangesAllowed(Program& p);

}  // namespace tb
