#pragma once
// The real file system with faults on request, for the tests of what a full disk, a file the
// sysop may not open or a damaged disk does to a run.
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/file_system.h"
#include "support/crash_model.h"

namespace tb::test {

// The operations the fault plan counts. Open counts every open, create and replacement;
// Rename both kinds of rename and the making of a second name (a link).
enum class FileOperation { Open, Read, Write, Sync, Rename, Close };
inline constexpr int kFileOperations = 6;
const char* FileOperationName(FileOperation operation);

// A fault at one moment of a run: the nth operation of its kind (from 1, counted since the
// plan was set) fails with error; a short write puts the first half of its bytes into the
// file before it fails, as a disk that fills up in the middle of a write does.
struct FileFault {
  FileOperation operation = FileOperation::Write;
  int nth = 0;  // 0: no fault
  int error = ENOSPC;
  bool shortWrite = false;
};

// Each named fault is for the files whose path ends in the name given (a whole path names one
// file; empty: none). Opening for reading and writing fails on failOpen, creating on
// failCreate; reads of a file opened under failRead fail with readError, writes of one opened
// under failWritesOn with writeError after writesBeforeFailure writes went through
// (onFailedWrite is called as such a write fails); a flush of one opened under failSyncOn
// fails with syncError. Exchanging two names fails with renameError when either ends in
// failExchangeOn; flushing a directory fails with directorySyncError when that is set. The
// free space can be set (-2 means the real figure). Beside them, one FileFault (Fail) counts
// the operations of every file and fails the one it names (an exchange counts as a rename, a
// directory flush or a file system's as an fsync).
class TestFileSystem final : public host::PosixFileSystem {
 public:
  std::int64_t freeBytes = -2;
  std::string failOpen;
  int openError = EACCES;
  // Opening for reading only fails with openError on the files named so.
  std::string failReadOnlyOpen;
  std::string failCreate;
  int createError = EROFS;
  std::string failRead;
  int readError = EIO;
  std::string failWritesOn;
  int writeError = ENOSPC;
  std::function<void()> onFailedWrite;
  int writesBeforeFailure = 0;
  std::string failSyncOn;
  int syncError = EIO;
  std::string failExchangeOn;
  int renameError = EIO;
  int directorySyncError = 0;
  // Called before each operation the plan counts, as it happens: what a kill at that moment
  // would leave is on the disk then.
  std::function<void(FileOperation)> beforeOperation;
  // A second name for a file fails with this (EPERM: a file system without hard links).
  int linkError = 0;
  // Every byte lock of a file fails with this (ENOLCK: a file system that keeps no locks).
  int lockError = 0;
  // Called once a byte lock of a file is granted, before its taker goes on: what another
  // program does at that very moment.
  std::function<void()> onLock;

  // Starts the crash model on the tree below directory (what it holds now counts as flushed);
  // every file and name change of this system is then told to it.
  void WatchForCrashes(const std::string& directory) { crash_ = std::make_unique<CrashModel>(directory); }
  // The crash model, or nullptr when none watches.
  const CrashModel* Crashes() const { return crash_.get(); }
  CrashModel* Crashes() { return crash_.get(); }

  // Sets the fault plan and starts counting afresh.
  void Fail(const FileFault& fault);
  // Operations of this kind since the plan was set.
  int Count(FileOperation operation) const { return counts_[static_cast<int>(operation)]; }
  // True once the planned fault has happened.
  bool FaultHappened() const { return faultHappened_; }
  // Counts one operation; the error it is to fail with, or 0. For the files of this system.
  int Next(FileOperation operation);
  const FileFault& Fault() const { return fault_; }
  // Held through each call that counts or tells the crash model: a batch of replacements
  // flushes on a thread of its own while the run goes on, and the model sees one call at a time.
  std::recursive_mutex& Calls() { return calls_; }
  // The files begun without a name (host::NewFileName::NoneWhileNew) that have none yet, by
  // their holder: a flush of the file system runs each one's call (its bytes are then on the
  // disk, to be told to the crash model once it has a name).
  void KeepUnnamed(const void* file, std::function<void()> onFileSystemSynced);
  void ForgetUnnamed(const void* file);

  std::int64_t FreeBytes(const std::string& directory) override;
  std::unique_ptr<host::File> Open(const std::string& path, host::OpenMode mode, int& error,
                                   bool privateFile = false) override;
  host::Replacement CreateReplacement(const std::string& path, bool followLink,
                                      bool privateFile = false,
                                      host::NewFileName name = host::NewFileName::Hidden) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int LinkNoReplace(const std::string& existing, const std::string& name) override;
  int ExchangeFiles(const std::string& a, const std::string& b) override;
  int SyncDirectory(const std::string& directory) override;
  int SyncFileSystem(const std::string& directory) override;
  int Remove(const std::string& path) override;
  int RemoveLeftReplacementsIn(const std::string& directory,
                               const std::function<bool(std::string_view name)>& isTarget) override;

 private:
  // The file opened as path (its faults), whose data lie in the file at dataPath.
  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> file, const std::string& path,
                                   const std::string& dataPath);
  // Tells the crash model that a call may have changed names.
  void NamesMayHaveChanged() {
    if (crash_) crash_->NamesMayHaveChanged();
  }

  std::unique_ptr<CrashModel> crash_;
  std::recursive_mutex calls_;
  std::map<const void*, std::function<void()>> unnamed_;

  FileFault fault_;
  std::array<int, kFileOperations> counts_{};
  bool faultHappened_ = false;
};

}  // namespace tb::test
