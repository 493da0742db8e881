#pragma once
// The "Protocols" pop-up of the F key.

namespace tb {

struct Program;

// Binds F into the character table.
void RegisterProtocolMenu(Program& p);

// The menu of the default protocol, opened on the stored one (an unknown code on "None");
// Enter or Esc closes it, the record is written with the entry picked (an unknown code stays
// unless the sysop moved or picked).
void ChooseProtocol(Program& p);

}  // namespace tb
