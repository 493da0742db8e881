/*
 * Refuses changes while p.readOnlyFile names a file; an empty name means the run may write.
 */
#include "core/read_only.h"

#include "core/dos_codes.h"
#include "core/input.h"

namespace tb {

std::string ReadOnlyText(const Program& p) { return p.readOnlyFile + " is read-only: changes are refused"; }

bool ChangesAllowed(Program& p) {
  if (p.readOnlyFile.empty()) return true;
  ShowNotice(p, ReadOnlyText(p) + kBell);
  return false;
}

}  // namespace tb
