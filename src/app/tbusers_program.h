#pragma once
// A whole tbusers run on a prepared Program: start-up checks, the editor or the dispatch,
// and the exit handler, once, on every way out.
#include <string>

namespace tb {

struct Editor;
struct Program;

// Binds every command of the record editor into its tables.
void RegisterCommands(Editor& e);
// Binds every job into the program's switch table (the editor's commands are bound when the
// editor starts).
void RegisterAll(Program& p);

// Runs tbusers and returns the exit code. The exit handler has run when it returns.
int RunTbusers(Program& p);
// The same; after a fatal file error fatalLine is the line for standard error (naming the
// file and the OS error), which the caller writes once the terminal is restored; a run that
// ended for a reason the closing screen covers leaves that reason there too.
int RunTbusers(Program& p, std::string& fatalLine);

void StartUpChecks(Program& p);
void ExitHandler(Program& p);
void ShowBanner(Program& p);
void ShowClosingScreen(Program& p);

}  // namespace tb
