#include "core/coordination_lock.h"

#include <cerrno>

#include "core/board_files.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/user_file_lock.h"

namespace tb {
namespace {

constexpr std::string_view kLockFileName = "TBUSERS.LCK";

// How an attempt to open TBUSERS.LCK ended.
enum class LockFileState { Open, Unlocked, Refused };
// How an attempt to lock it ended.
enum class LockState { Held, Busy, Refused };

// Opens (or first makes, for its owner only, or for the group too where the group may write
// the user file) the lock file of the data directory. Never
// through a link and never anything but a regular file: whoever could plant one there could
// keep every tbusers out, or have it lock something else. A directory that this user may not
// write and that holds no lock file yet cannot be packed by this user either; the run goes on
// without the lock there, and so does a reader (onlyReads: a shared lock of a run that may not
// change the files) that may not open another account's lock file even for reading: it keeps
// no pack out, but a second account may still look at the board. error: why it was refused.
LockFileState OpenLockFile(host::FileSystem& fs, const std::string& directory, bool onlyReads,
                           std::unique_ptr<host::File>& file, int& error) {
  if (file) return LockFileState::Open;
  const std::string path = fs.FindName(directory, std::string(kLockFileName));
  file = fs.Open(path, host::OpenMode::Append, error, true);
  if (file) {
    // Made or met by root, it belongs to whoever owns the user file: the board's own account
    // must still be able to lock it, or root's first run would keep the BBS's jobs out; on a
    // board whose files a group shares, the first member's lock file must not keep the others out.
    GiveToBoard(*file, fs.FindName(directory, "TBUSERS.DAT"));
  }
  if (!file && (error == EACCES || error == EROFS)) {
    // Another account's lock file (or a read-only directory): a read-only open locks as well.
    int readError = 0;
    file = fs.Open(path, host::OpenMode::ReadOnly, readError);
    if (!file && (readError == ENOENT || (onlyReads && readError == EACCES))) return LockFileState::Unlocked;
    if (!file) error = readError;
  }
  return file ? LockFileState::Open : LockFileState::Refused;
}

// True for an error that says TBUSERS.LCK is something else than a plain file.
bool NotAPlainFile(int error) { return error == ELOOP || error == EISDIR || error == host::kNotRegularFile; }

// Takes the lock of directory into file (opened first when it is not); onlyReads: the run may
// not change the files; refusal: the line that says why not; error: the errno when TBUSERS.LCK
// could not be opened.
LockState TakeLock(host::FileSystem& fs, const std::string& directory, std::unique_ptr<host::File>& file,
                   std::string_view function, bool exclusive, bool onlyReads, int waitMs,
                   std::string& refusal, int& error) {
  error = 0;
  const LockFileState state = OpenLockFile(fs, directory, onlyReads && !exclusive, file, error);
  if (state == LockFileState::Refused) {
    refusal = LockFileRefusedText(function, error);
    return LockState::Refused;
  }
  if (state == LockFileState::Unlocked) return LockState::Held;
  error = file->LockWhole(exclusive, waitMs);
  if (error == EWOULDBLOCK) {
    refusal = CoordinationBusyText(function, exclusive);
    return LockState::Busy;
  }
  // Any other error is a file system that keeps no such locks (some network mounts): it
  // protects nothing, but must not stop the sysop's work either.
  return LockState::Held;
}

}  // namespace

std::string CoordinationBusyText(std::string_view function, bool exclusive) {
  return std::string(function) +
         (exclusive ? " busy: another tbusers is working on the user files!"
                    : " busy: another tbusers is packing or rebuilding the user files!");
}

std::string LockFileRefusedText(std::string_view function, int error) {
  std::string why;
  if (error == ELOOP) {
    why = "is a symbolic link";
  } else if (error == EISDIR) {
    why = "is a directory";
  } else if (error == host::kNotRegularFile) {
    why = "is not a regular file";
  } else {
    why = "cannot be opened (" + host::ErrorText(error) + ")";
  }
  return std::string(function) + " not done: " + std::string(kLockFileName) + " " + why + "!";
}

DirectoryLock TakeDirectoryLock(host::FileSystem& fs, const std::string& directory,
                                std::string_view function, bool exclusive, int waitMs) {
  DirectoryLock lock;
  int error = 0;
  // The reports only read.
  lock.held = TakeLock(fs, directory, lock.file, function, exclusive, true, waitMs, lock.refusal, error) ==
              LockState::Held;
  return lock;
}

bool ReopenReplacedFiles(Program& p) {
  bool userFileReplaced = false;
  for (RecordFile* file : {&p.userFile, &p.pointerFile, &p.lastMessageFile}) {
    if (!file->IsOpen() || !file->Replaced()) continue;
    const std::int32_t position = file->Position();
    const std::string path = file->Path();
    if (const int error = file->Open(path, file->RecordSize(), file->Access()); error != 0) FailOnFile(path, error);
    file->Seek(position);
    userFileReplaced = userFileReplaced || file == &p.userFile;
  }
  return userFileReplaced;
}

CoordinationLock CoordinationLock::Shared(Program& p, std::string_view function, bool interactive) {
  return CoordinationLock(p, Kind::Shared, function, interactive);
}

CoordinationLock CoordinationLock::Exclusive(Program& p, std::string_view function, bool interactive) {
  return CoordinationLock(p, Kind::Exclusive, function, interactive);
}

CoordinationLock CoordinationLock::ExclusiveIfFree(Program& p) {
  return CoordinationLock(p, Kind::ExclusiveIfFree, {}, false);
}

CoordinationLock::CoordinationLock(Program& p, Kind kind, std::string_view function, bool interactive)
    : p_(&p) {
  CoordinationState& state = p.coordination;
  const bool exclusive = kind != Kind::Shared;
  const bool quiet = kind == Kind::ExclusiveIfFree;
  if (state.depth > 0) {
    // flock turns a shared lock into an exclusive one by letting go of it first: another
    // process could replace the files in between, under the feet of the outer function.
    if (exclusive && !state.exclusive) {
      if (!quiet) SayNotDone(p, CoordinationBusyText(function, true), interactive);
      return;
    }
    ++state.depth;
    held_ = counted_ = true;
    return;
  }
  const int waitMs = quiet ? 0 : interactive ? kCoordinationWaitMs : p.settings.jobLockWaitMs;
  std::string refusal;
  int error = 0;
  const bool onlyReads = p.userFile.IsOpen() && p.userFile.Access() == FileAccess::ReadOnly;
  const LockState taken =
      TakeLock(p.fs, p.DataDirectory(), state.file, function, exclusive, onlyReads, waitMs, refusal, error);
  if (taken != LockState::Held) {
    if (quiet) return;
    // A job that cannot open the lock file (a full disk, a damaged one) ends as on a data file.
    if (taken == LockState::Refused && !interactive && !NotAPlainFile(error)) {
      FailOnFile(p.fs.FindName(p.DataDirectory(), std::string(kLockFileName)), error);
    }
    SayNotDone(p, refusal, interactive);
    return;
  }
  state.depth = 1;
  state.exclusive = exclusive;
  held_ = counted_ = true;
  // Only now are the names sure to stay with their files until this lock is let go of.
  if (ReopenReplacedFiles(p)) state.userFileReopened = true;
}

CoordinationLock::CoordinationLock(CoordinationLock&& other) noexcept
    : p_(other.p_), held_(other.held_), counted_(other.counted_) {
  other.counted_ = false;
}

CoordinationLock::~CoordinationLock() { Release(); }

void CoordinationLock::Release() {
  if (!counted_) return;
  counted_ = false;
  CoordinationState& state = p_->coordination;
  if (--state.depth > 0) return;
  if (state.file) state.file->UnlockWhole();
  state.exclusive = false;
}

}  // namespace tb
