#pragma once
// The name-sorted listing of every user, to the printer or into TBUSERS.TXT.

namespace tb {

struct Program;

// Binds Alt+F1 into the editor's extended table.
void RegisterListingCommands(Program& p);

}  // namespace tb
