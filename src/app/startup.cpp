// The start-up checks: the user file and its two companions must be there and, in an
// interactive run, hold the same number of records before anything else runs.
#include <cerrno>
#include <string>
#include <string_view>

#include "app/tbusers_program.h"
#include "core/coordination_lock.h"
#include "core/input.h"
#include "core/last_message_file.h"
#include "core/new_record.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/user_record.h"
#include "editor/record_screen.h"
#include "host/replaced_file.h"
#include "jobs/dispatch.h"
#include "maintenance/pack_files.h"

namespace tb {
namespace {

// Writes the question on the plain console and ends the run unless the sysop answers Y;
// Esc counts as no.
void AskOrEnd(Program& p, std::string_view question) {
  p.console.Write(question);
  if (!AskYesNo(p, false)) EndProgram(1);
}

// Says what is wrong with a companion file before its question. A run that may not change the
// files (one of them opened read-only) cannot make or rebuild it: it says so and ends as a
// "no" would, instead of asking a question whose "yes" could only end in a file error. Both
// lines are said again below the closing screen, which covers them.
void SayWhatIsWrong(Program& p, std::string_view problem) {
  p.console.WriteLine(problem);
  if (p.readOnlyFile.empty()) return;
  const std::string reason = p.readOnlyFile + " is read-only: the files cannot be changed.";
  p.console.WriteLine(reason);
  EndProgram(1, "tbusers: " + std::string(problem) + "\ntbusers: " + reason);
}

// A file this user may open but not write (another account's board, a copy on a read-only
// mount).
bool CannotWrite(int error) { return error == EACCES || error == EROFS || error == EPERM; }

// Opens a data file: read-only for a run that only reads; otherwise for writing or, for the
// sysop at the screen when writing is refused, read-only, the run's changes refused then.
// 0, or the errno.
int OpenDataFile(Program& p, RecordFile& file, const std::string& path, std::size_t recordSize,
                 std::string_view name) {
  if (p.HasArguments() && CommandLineOnlyReads(p)) return file.Open(path, recordSize, FileAccess::ReadOnly);
  const int error = file.Open(path, recordSize);
  if (!CannotWrite(error) || p.HasArguments()) return error;
  if (file.Open(path, recordSize, FileAccess::ReadOnly) != 0) return error;
  if (p.readOnlyFile.empty()) p.readOnlyFile = name;
  return 0;
}

// Only a file that is not there is "not found" and may be made anew; one that is there but
// cannot be opened (rights, a damaged disk) is a fatal error, so it is never replaced.
void EndUnlessMissing(const std::string& path, int error) {
  if (error != ENOENT) FailOnFile(path, error);
}

void OpenUserFile(Program& p) {
  const int error = OpenDataFile(p, p.userFile, p.names.userFile, kUserRecordSize, "TBUSERS.DAT");
  if (error == 0) return;
  EndUnlessMissing(p.names.userFile, error);
  p.console.WriteLine("TBUSERS.DAT not found!");
  // A scheduled event has nobody to answer; the BBS's own file must not be made up then.
  if (p.HasArguments()) EndProgram(1);
  AskOrEnd(p, "Do you wish to create one? [y/N] ");
  // Written beside under a name of its own and renamed into place once whole and on the disk:
  // a full disk or a kill leaves no user file without its sysop record, so the next start
  // finds none and asks again. It holds every password in the clear: for the sysop only.
  const std::string& path = p.names.userFile;
  host::ReplacedFile created;
  if (const int error = created.Begin(p.fs, path, true, true); error != 0) FailOnFile(path, error);
  FillFirstRecord(p);
  UserRecordBytes bytes;
  EncodeUserRecord(p.recordBuffer, bytes.data());
  if (const int error = created.File().WriteAt(0, bytes.data(), bytes.size()); error != 0) {
    FailOnFile(path, error);
  }
  if (const int error = created.Commit(); error != 0) FailOnFile(path, error);
  if (const int error = p.userFile.Open(path, kUserRecordSize); error != 0) FailOnFile(path, error);
}

void OpenPointerFile(Program& p) {
  const int error = OpenDataFile(p, p.pointerFile, p.names.pointerFile, kPointerRecordSize, "TBUSERS.PTR");
  if (error == 0) return;
  EndUnlessMissing(p.names.pointerFile, error);
  SayWhatIsWrong(p, "TBUSERS.PTR not found!");
  if (p.HasArguments()) EndProgram(1);
  AskOrEnd(p, "Do you wish to create one? [y/N] ");
  BuildPointerFile(p, false);
}

// True when the two files hold as many records, once no pack or rebuild of another tbusers is
// halfway (a pack replaces one file after the other). A job runs on, whatever the counts.
bool InStep(Program& p, RecordFile& companion) {
  const CoordinationLock coordination = CoordinationLock::Shared(p, "Start-up", false);
  if (!coordination.Held()) EndProgram(1);
  return p.userFile.Count() == companion.Count();
}

void ComparePointerFile(Program& p) {
  if (InStep(p, p.pointerFile)) return;
  SayWhatIsWrong(p, "TBUSERS.PTR does not correspond with TBUSERS.DAT!");
  AskOrEnd(p, "Do you wish to create a new TBUSERS.PTR? [y/N] ");
  BuildPointerFile(p, false);
}

// False when the run goes on without the last-message file (a job run: no job uses it).
bool OpenLastMessageFile(Program& p) {
  const int error = OpenDataFile(p, p.lastMessageFile, p.names.lastMessageFile, kLastMessageRecordSize, "TBUSERS.MSG");
  if (error == 0) return true;
  if (p.HasArguments()) return false;
  EndUnlessMissing(p.names.lastMessageFile, error);
  SayWhatIsWrong(p, "TBUSERS.MSG not found!");
  AskOrEnd(p, "Do you wish to create one? [y/N] ");
  BuildLastMessageFile(p, false);
  return true;
}

void CompareLastMessageFile(Program& p) {
  if (InStep(p, p.lastMessageFile)) return;
  SayWhatIsWrong(p, "TBUSERS.MSG does not correspond with TBUSERS.DAT!");
  AskOrEnd(p, "Do you wish to create a new TBUSERS.MSG? [y/N] ");
  // The users' last-read pointers are kept wherever the old file has their records.
  BuildLastMessageFile(p, false, LastMessageRecords::KeptByName);
}

}  // namespace

void StartUpChecks(Program& p) {
  // Ctrl-C and Ctrl-Break cannot stop the program: the main program ignores SIGINT before
  // this runs, and the raw terminal delivers Ctrl-C as a key.

  // The files are those of the directory the sysop started us in. A directory that cannot
  // be told (removed under us) must not silently become the root.
  const std::string current = p.fs.CurrentDirectory();
  if (current.empty()) FailOnFile("the current directory", ENOENT);
  p.SetHomeDirectory(current);
  // A pack the machine or the sysop cut short must not leave the two files disagreeing. Only
  // while no other tbusers works on the files: the new files of a running pack look the same.
  const PackFiles packFiles = PackFilesIn(p.fs, p.DataDirectory());
  if (PackLeftSomething(p.fs, packFiles)) {
    if (const CoordinationLock recovery = CoordinationLock::ExclusiveIfFree(p); recovery.Held()) {
      RecoverInterruptedPack(p.fs, packFiles);
    }
  }

  // The user file first: the other two are built from it.
  OpenUserFile(p);
  p.userCountAtStart = p.userFile.Count();

  OpenPointerFile(p);
  // A job runs on the files as they are; only the sysop at the screen is asked to rebuild.
  if (!p.HasArguments()) ComparePointerFile(p);

  if (!OpenLastMessageFile(p)) return;
  if (!p.HasArguments()) CompareLastMessageFile(p);

  if (!p.HasArguments()) {
    p.console.SetWindow(1, 1, host::kScreenColumns, host::kScreenRows);
    p.console.ClearWindow();
    DrawRecordTemplate(p);
  }
  FlushKeyboard(p);
}

}  // namespace tb
