#pragma once
// The coordination lock of a data directory: TBUSERS.LCK, locked (flock) by every tbusers
// process while it works on the data files. Shared for work on records in place, exclusive for
// what replaces TBUSERS.DAT, .PTR or .MSG (pack, rebuilds, the recovery of a killed pack). A
// replacement renames a new file over the old name, so a lock on a data file itself would stay
// with the old file; TBUSERS.LCK is never replaced and never removed. Taking the lock re-opens
// each data file whose name now names another file, so the holder works on the live files.
// The byte locks of UserFileLock stay beside it, for the BBS and other programs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace tb {

struct Program;

// How long the sysop at the screen waits for a busy lock before the function is said busy; a
// job waits as long as its setting says (Settings::jobLockWaitMs).
inline constexpr int kCoordinationWaitMs = 2000;

// What a process keeps of the lock between its functions (one in Program).
struct CoordinationState {
  std::unique_ptr<host::File> file;  // TBUSERS.LCK, open from the first lock to the end of the run
  int depth = 0;                     // the locks of this process held now, nested
  bool exclusive = false;
  // Set when taking the lock re-opened TBUSERS.DAT; the editor clears it when it shows a
  // record, so that a change to a record shown before the file was replaced is not made.
  bool userFileReopened = false;
};

class CoordinationLock {
 public:
  // For a function that reads or changes records in place. interactive: a busy lock is said
  // on row 24, with time to read it; otherwise as a line of plain output, after the job's wait.
  // Inside a lock this process holds already it is granted as it is.
  [[nodiscard]] static CoordinationLock Shared(Program& p, std::string_view function, bool interactive);
  // For a function that replaces a data file. Never taken inside a shared lock of this process
  // (that would have to let go of it first): such a request is refused as busy.
  [[nodiscard]] static CoordinationLock Exclusive(Program& p, std::string_view function, bool interactive);
  // Exclusive only when no other process holds the lock at all, without waiting and without a
  // word: for the start-up recovery, which must never touch the new files of a running pack.
  [[nodiscard]] static CoordinationLock ExclusiveIfFree(Program& p);

  CoordinationLock(CoordinationLock&& other) noexcept;
  CoordinationLock& operator=(CoordinationLock&&) = delete;
  ~CoordinationLock();

  // False when the lock stayed busy or TBUSERS.LCK is unusable: the function must change nothing.
  bool Held() const { return held_; }
  // Lets go before the end of the scope.
  void Release();

 private:
  enum class Kind { Shared, Exclusive, ExclusiveIfFree };
  CoordinationLock(Program& p, Kind kind, std::string_view function, bool interactive);

  Program* p_;
  bool held_ = false;
  bool counted_ = false;  // one of p's nested locks, to let go of
};

// The lock for a run without a Program that opens the data files only once it holds it (the
// reports, which only read them), so that nothing needs re-opening: held while the value lives.
struct DirectoryLock {
  std::unique_ptr<host::File> file;  // the open TBUSERS.LCK; closing it lets go of the lock
  bool held = false;
  std::string refusal;  // why not, as the line to show
};
[[nodiscard]] DirectoryLock TakeDirectoryLock(host::FileSystem& fs, const std::string& directory,
                                              std::string_view function, bool exclusive, int waitMs);

// Re-opens each open data file whose name now names another file (a pack or a rebuild replaced
// it), at the same position, its length read again; fatal when the new one cannot be opened.
// True when TBUSERS.DAT was one of them.
bool ReopenReplacedFiles(Program& p);

// The lines a refused function shows.
std::string CoordinationBusyText(std::string_view function, bool exclusive);
std::string LockFileRefusedText(std::string_view function, int error);

}  // namespace tb
