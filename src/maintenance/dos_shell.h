#pragma once
// The sysop's temporary exit to the command processor (Alt+J).

namespace tb {

struct Editor;

// Hands the whole screen and the terminal to the command processor and waits for it; then the
// home directory is current again, the record screen comes back whole, and the current record
// is read again from the disk, since what ran in the shell may have changed it.
void RunDosShell(Editor& e);

}  // namespace tb
