#pragma once
// The extended functions that work on the whole user file or move to another user: pack and
// purge, the duplicate searches, find, seek and add, the help screens and the shell.

namespace tb {

struct Editor;

// Binds F1, F3-F9, Alt+F3 and Alt+J into the editor's extended table.
void RegisterMaintenanceCommands(Editor& e);

}  // namespace tb
