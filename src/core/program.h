#pragma once
// The one state of a tbusers run: the shared buffers, the open data files, the home
// directory, the console and the switch table (the record editor keeps its own state beside
// it). Passed by reference to every routine, so a test can build a whole run on a temporary
// directory, a memory console and a fake clock.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/coordination_lock.h"
#include "core/journal.h"
#include "core/record_file.h"
#include "core/settings.h"
#include "core/user_record.h"
#include "host/clock.h"
#include "host/console_backend.h"
#include "host/file_system.h"
#include "host/printer.h"

namespace tb {

struct Program;

// The screen under the one open pop-up.
struct PopupSave {
  bool open = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<host::Cell> cells;  // rows y1..y2, columns x1..x2, row by row
};

// The jobs of the command-line switches, bound by the jobs themselves.
struct SwitchTable {
  std::function<void(Program&, const std::string& basePath)> statisticsBulletin;                // /S
  std::function<void(Program&, std::int16_t days, const std::string& directory)> notices;       // /N
  std::function<void(Program&, std::int16_t level)> securityChange;                             // /C
  // The words after the switch; both end the program.
  std::function<void(Program&, const std::vector<std::string>& words)> undo;                    // --undo
  std::function<void(Program&, const std::vector<std::string>& words)> restore;                 // --restore
};

// Names of the file set, each HomeDirectory + "/" + the name found case-insensitively.
struct FileNames {
  std::string userFile;         // TBUSERS.DAT
  std::string pointerFile;      // TBUSERS.PTR
  std::string lastMessageFile;  // TBUSERS.MSG
  std::string savedMessages;    // TBUSERS.$SG
  std::string listingFile;      // TBUSERS.TXT
  std::string journalFile;      // TBUSERS.JNL
};

struct Program {
  Program(host::ConsoleBackend& backend, host::Clock& clock, host::FileSystem& fs,
          host::Printer& printer, Settings settings, std::vector<std::string> arguments);

  host::Clock& clock;
  host::FileSystem& fs;
  host::Printer& printer;
  Console console;
  Settings settings;
  std::vector<std::string> arguments;  // without the program name
  bool HasArguments() const { return !arguments.empty(); }

  // Shared buffers, zero at start.
  UserRecord recordBuffer;
  PointerRecord pointerBuffer;
  LastMessageRecord lastMessageBuffer;

  RecordFile userFile;
  RecordFile pointerFile;
  RecordFile lastMessageFile;
  CoordinationState coordination;  // TBUSERS.LCK and the locks held on it
  // Every change to the user file is written here first.
  Journal journal;
  // What makes the changes of the command now running, as the journal names it: the editor
  // sets "edit" and the command's key.
  std::string changeMadeBy = "edit";
  // The data file this run could open only for reading ("TBUSERS.DAT"), empty when it may
  // change them all: every change is refused then (see ChangesAllowed).
  std::string readOnlyFile;

  std::string homeDirectory;  // without a trailing "/"; the root gives ""
  // The data directory as a path to hand the file system: the root as "/".
  std::string DataDirectory() const { return homeDirectory.empty() ? "/" : homeDirectory; }
  FileNames names;
  std::int32_t userCountAtStart = 0;

  PopupSave popupSave;

  SwitchTable switches;

  // Sets HomeDirectory and the names of the file set from a directory (trailing "/" removed).
  void SetHomeDirectory(const std::string& directory);

  // The record discipline on the user file: read record n into RecordBuffer, write it back.
  void ReadUser(std::int32_t n);
  void WriteUser(std::int32_t n);
  // Reads the record at the position of the user file into RecordBuffer (fatal on failure).
  void ReadNextUser();
  // The same without the fatal end: false when the read failed.
  bool TryReadNextUser();
};

}  // namespace tb
