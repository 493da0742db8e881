#pragma once
// The "Protocols" pop-up of the F key.

namespace tb {

struct Editor;

// Binds F into the character table.
void RegisterProtocolMenu(Editor& e);

// The menu of the default protocol, opened on the stored one (an unknown code on "None");
// Enter or Esc closes it, the record is written with the entry picked (an unknown code stays
// unless the sysop moved or picked).
void ChooseProtocol(Editor& e);

}  // namespace tb
