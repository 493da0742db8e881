#pragma once
// The "Protocols" pop-up of the F key.

namespace tb {

struct Program;

// Binds F into the character table.
void RegisterProtocolMenu(Program& p);

void ChooseProtocol(Program& p);

}  // namespace tb
