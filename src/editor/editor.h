#pragma once
// The record editor's own state beside the run's Program: its command tables, what the record
// screen shows (the base of the merge on a commit) and whether a quit key was pressed. Made by
// whoever runs the editor and passed to every command, so a test can build one on any Program.
#include <array>
#include <cstdint>
#include <functional>

#include "core/user_record.h"

namespace tb {

struct Program;
struct Editor;

using Command = std::function<void(Editor&)>;

// The editor loop's two command tables: by upper-cased character, and by the second code of
// an extended key. An empty entry does nothing.
struct CommandTables {
  std::array<Command, 256> character{};
  std::array<Command, 256> extended{};
  // Extended keys whose commands take the coordination lock themselves (those that replace a
  // data file, and the shell, which must not hold it); the editor loop takes a shared one
  // around every other command.
  std::array<bool, 256> extendedOwnLock{};
};

struct Editor {
  explicit Editor(Program& p) : program(p) {}

  Program& program;
  CommandTables commands;
  bool quit = false;  // set by the quit keys

  // What the record screen's header last showed (ShowRecord): the user file's position and
  // count then. The editor loop compares them with the file after every command, so that the
  // screen and the current record agree again.
  std::int32_t shownPosition = 0;
  std::int32_t shownCount = 0;
  // The record the screen shows as the sysop sees it (read from the disk when shown) and its
  // number: the base of the merge that applies only the sysop's change on a commit.
  UserRecordBytes shownRecord{};
  std::int32_t shownRecordIndex = -1;
};

// A command that needs the run's Program only, for the tables.
Command OnProgram(void (*command)(Program&));

// The command, refused as ChangesAllowed says before it asks anything.
Command UnlessReadOnly(Command command);

}  // namespace tb
