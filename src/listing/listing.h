#pragma once
// The name-sorted listing of every user, to the printer or into TBUSERS.TXT.
#include <cstdint>
#include <optional>

namespace tb {

struct Editor;
struct Program;

// Binds Alt+F1 (Shift+F1 on this host gives the same code) into the editor's extended table.
void RegisterListingCommands(Editor& e);

// Where the listing goes: the printer, or TBUSERS.TXT.
enum class ListingOutput { Printer, Disk };

// Asks for the output. Nothing when the sysop quits or the chosen output fails its test (the
// printer must answer within 1 second; the disk must hold 550 bytes per user). Choosing the
// disk deletes an old TBUSERS.TXT first.
std::optional<ListingOutput> ChooseListingOutput(Program& p);

// Reads the names of TBUSERS.PTR, sorts them and lists each user's record in that order, in
// the "Sort Users File" pop-up. Esc or Q stops it at any stage.
void SortUsersFile(Program& p, ListingOutput output);

// The printed page header; a following page starts with 5 empty lines. Each line goes out
// only when the printer is ready for it within 5 seconds.
void PrintListingHeader(Program& p, bool followingPage, std::int32_t pageNumber);

}  // namespace tb
