#pragma once
// F7: finding a user by (part of) the name in TBUSERS.PTR.
#include <cstdint>
#include <string_view>

namespace tb {

struct Editor;
struct Program;

struct PointerSearch {
  std::int32_t index = -1;  // the entry accepted, or -1
  std::int32_t offered = 0;  // how many entries were offered
  bool stopped = false;      // the sysop ended the search with Esc
};

// Offers, in file order, every entry of TBUSERS.PTR that holds the name (blanks trimmed, case
// ignored) with "Are you looking for "; Y or Enter takes it, N goes on to the next one, Esc
// ends the search.
PointerSearch SearchPointerFile(Program& p, std::string_view name);

// Asks for a name and shows the user the sysop picks among those holding it.
void FindUser(Editor& e);

}  // namespace tb
