/*
 * Sets up the state of a run and moves user records between the user file and recordBuffer.
 * SetHomeDirectory must come before anything that uses names or the journal's path.
 */
#include "core/program.h"

#include "core/program_end.h"

namespace tb {

// The clock, file system and printer are kept by reference and must outlive the Program.
Program::Program(host::ConsoleBackend& backend, host::Clock& clockRef, host::FileSystem& fsRef,
                 host::Printer& printerRef, Settings settingsValue,
                 std::vector<std::string> argumentList)
    : clock(clockRef),
      fs(fsRef),
      printer(printerRef),
      console(backend, clockRef),
      settings(std::move(settingsValue)),
      arguments(std::move(argumentList)),
      userFile(fsRef),
      pointerFile(fsRef),
      lastMessageFile(fsRef),
      journal(fsRef) {}

void Program::SetHomeDirectory(const std::string& directory) {
  homeDirectory = directory;
  // One trailing slash goes: /bbs/ becomes /bbs, and / becomes empty, which DataDirectory turns
  // back into /.
  if (!homeDirectory.empty() && homeDirectory.back() == '/') homeDirectory.pop_back();
  const std::string dir = DataDirectory();
  names.userFile = fs.FindName(dir, "TBUSERS.DAT");
  names.pointerFile = fs.FindName(dir, "TBUSERS.PTR");
  names.lastMessageFile = fs.FindName(dir, "TBUSERS.MSG");
  names.savedMessages = fs.FindName(dir, "TBUSERS.$SG");
  names.listingFile = fs.FindName(dir, "TBUSERS.TXT");
  names.journalFile = fs.FindName(dir, "TBUSERS.JNL");
  journal.SetPath(names.journalFile);
}

void Program::ReadUser(std::int32_t n) {
  userFile.Seek(n);
  ReadNextUser();
}

// Writes whatever recordBuffer holds over record n, so the buffer must have been filled for that
// user; no journal entry is made here.
void Program::WriteUser(std::int32_t n) {
  UserRecordBytes bytes;
  EncodeUserRecord(recordBuffer, bytes.data());
  userFile.Seek(n);
  userFile.Write(bytes.data());
}

void Program::ReadNextUser() {
  UserRecordBytes bytes;
  userFile.Read(bytes.data());
  recordBuffer = DecodeUserRecord(bytes.data());
}

bool Program::TryReadNextUser() {
  UserRecordBytes bytes;
  // On failure recordBuffer keeps the record read before.
  if (!userFile.TryRead(bytes.data())) return false;
  recordBuffer = DecodeUserRecord(bytes.data());
  return true;
}

}  // namespace tb
