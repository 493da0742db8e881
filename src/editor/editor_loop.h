#pragma once
// The interactive mode: the command loop over the record screen.

namespace tb {

struct Editor;

// Binds the moves, the quit keys and the rebuilds (F2, Alt+F2) into the command tables.
void RegisterEditorCommands(Editor& e);

// Runs the loop until a quit key.
void RunRecordEditor(Editor& e);

}  // namespace tb
