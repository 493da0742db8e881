#pragma once
// F7: finding a user by (part of) the name in TBUSERS.PTR.
#include <cstdint>
#include <string_view>

namespace tb {

struct Program;

// Offers, in file order, every entry of TBUSERS.PTR that holds the name (blanks trimmed, case
// ignored) with "Are you looking for "; the index of the one accepted, or -1.
std::int32_t SearchPointerFile(Program& p, std::string_view name);

// Asks for a name and shows the user the sysop picks among those holding it.
void FindUser(Program& p);

}  // namespace tb
