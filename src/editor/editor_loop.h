#pragma once
// The interactive mode: the command loop over the record screen.

namespace tb {

struct Program;

// Binds the moves, the quit keys and the rebuilds (F2, Alt+F2) into the command tables.
void RegisterEditorCommands(Program& p);

// Runs the loop until a quit key.
void RunRecordEditor(Program& p);

}  // namespace tb
