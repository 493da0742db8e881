/*
 * Passes file calls through to the real POSIX file system, unless a fault is set for the call, and
 * tells the crash model what reached the files, their names and the disk. Open and
 * CreateReplacement wrap the real file in a FaultyFile, which copies the faults set for its name
 * at that moment, so they must be set before the file is opened. The counted plan is asked anew
 * through Next at each counted operation. Calls that count or report hold one recursive mutex, so
 * that two threads do not interleave there.
 */
#include "support/test_file_system.h"

#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

namespace tb::test {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  // An empty ending matches no file, so a fault whose name was left empty stays off; a plain
  // suffix test would match every path.
  return !end.empty() && text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// lstat looks at the name itself, so a symbolic link to a missing file counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A file of the test file system: every operation counted by the fault plan; reads or
// writes of a named file (an error of 0: not these) fail with the error given.
class FaultyFile final : public host::File {
 public:
  FaultyFile(std::unique_ptr<host::File> inner, TestFileSystem& fs, ino_t inode, int readError, int writeError,
             int writesBefore, int syncError, std::function<void()> onFailedWrite)
      : inner_(std::move(inner)), fs_(fs), inode_(inode), readError_(readError), writeError_(writeError),
        writesLeft_(writesBefore), syncError_(syncError), onFailedWrite_(std::move(onFailedWrite)) {}
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    const std::lock_guard one(fs_.Calls());
    // The operation is counted before readError_ is looked at, so a read refused by that error
    // still adds to the count. Errors go back negated, as the same return value carries the number
    // of bytes read.
    if (int error = fs_.Next(FileOperation::Read); error != 0) return -error;
    return readError_ != 0 ? -readError_ : inner_->ReadAt(offset, buffer, n);
  }
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    const std::lock_guard one(fs_.Calls());
    if (int error = fs_.Next(FileOperation::Write); error != 0) {
      // Half the bytes go in, 256 of 512, by way of Written, so that the crash model hears of them
      // too. A single byte has no half and is not written.
      if (fs_.Fault().shortWrite && n > 1) (void)Written(offset, data, n / 2);
      return error;
    }
    if (writeError_ == 0) return Written(offset, data, n);
    // With writesBeforeFailure at 2, two writes of this file go through and the third and later
    // ones fail. Each wrapped file counts down a copy of its own.
    if (writesLeft_ > 0) {
      --writesLeft_;
      return Written(offset, data, n);
    }
    if (onFailedWrite_) onFailedWrite_();
    return writeError_;
  }
  std::int64_t Size() override { return inner_->Size(); }
  int Sync() override {
    const std::lock_guard one(fs_.Calls());
    if (int error = fs_.Next(FileOperation::Sync); error != 0) return error;
    if (syncError_ != 0) return syncError_;
    const int error = inner_->Sync();
    // Reported only after the real flush succeeded; a flush that fails, planned or real, tells the
    // crash model nothing.
    if (error == 0 && fs_.Crashes() != nullptr) fs_.Crashes()->FileSynced(inode_, Contents());
    return error;
  }
  int SetMode(unsigned mode) override { return inner_->SetMode(mode); }
  int TakeAccessOf(const std::string& path) override { return inner_->TakeAccessOf(path); }
  int Truncate(std::uint64_t length) override {
    const std::lock_guard one(fs_.Calls());
    const int error = inner_->Truncate(length);
    if (error == 0 && fs_.Crashes() != nullptr) fs_.Crashes()->FileTruncated(inode_, length);
    return error;
  }
  int Close() override {
    const std::lock_guard one(fs_.Calls());
    if (closed_) return 0;
    // The real file is closed before the plan is asked, so a planned error does not keep it from
    // being closed. A second close returns 0 and is not counted.
    closed_ = true;
    const int error = inner_->Close();
    if (int planned = fs_.Next(FileOperation::Close); planned != 0) return planned;
    return error;
  }
  int Lock(std::uint64_t offset, std::uint64_t length, int waitMs) override {
    // Calls() is not held here, so a wait of up to waitMs does not hold up the file calls of other
    // threads.
    if (fs_.lockError != 0) return fs_.lockError;
    const int error = inner_->Lock(offset, length, waitMs);
    if (error == 0 && fs_.onLock) fs_.onLock();
    return error;
  }
  void Unlock(std::uint64_t offset, std::uint64_t length) override { inner_->Unlock(offset, length); }
  bool IsNamedBy(const std::string& path) override { return inner_->IsNamedBy(path); }
  int LockWhole(bool exclusive, int waitMs) override { return inner_->LockWhole(exclusive, waitMs); }
  void UnlockWhole() override { inner_->UnlockWhole(); }
  int TakeOwnerOf(const std::string& path) override { return inner_->TakeOwnerOf(path); }
  int ShareWithGroupOf(const std::string& path) override { return inner_->ShareWithGroupOf(path); }
  // The name a file begun unnamed takes: counted as a rename; the bytes the last flush of the
  // file system found in it are then its flushed bytes under that name.
  int LinkAs(const std::string& path) override {
    const std::lock_guard one(fs_.Calls());
    if (int error = fs_.Next(FileOperation::Rename); error != 0) return error;
    const int error = inner_->LinkAs(path);
    if (error != 0) return error;
    Forget();
    if (CrashModel* crashes = fs_.Crashes()) {
      crashes->NamesMayHaveChanged();
      struct stat st;
      // The inode is looked up under the new name, as the holder was wrapped with inode 0. If the
      // file system was not flushed before the naming, synced_ is empty and no bytes are reported
      // as flushed.
      if (synced_ && stat(path.c_str(), &st) == 0) crashes->FileSynced(st.st_ino, *synced_);
    }
    return 0;
  }
  // Makes this the holder of a file begun unnamed (see TestFileSystem::KeepUnnamed).
  void KeepUnnamed() {
    // The call captures this object, so it must leave the list before the object is destroyed;
    // LinkAs and the destructor see to that through Forget.
    fs_.KeepUnnamed(this, [this] { synced_ = Contents(); });
    kept_ = true;
  }
  ~FaultyFile() override { Forget(); }

 private:
  // Writes through to the file, and tells the crash model what went in.
  int Written(std::uint64_t offset, const void* data, std::size_t n) {
    const int error = inner_->WriteAt(offset, data, n);
    if (error == 0 && fs_.Crashes() != nullptr) fs_.Crashes()->FileWritten(inode_, offset, data, n);
    return error;
  }
  // All the file's bytes, as a flush puts them on the disk.
  std::vector<std::uint8_t> Contents() {
    // Reads through inner_, past the fault plan, so taking this copy neither counts as a read nor
    // meets a planned fault. A failed size or read gives an empty vector.
    const std::int64_t size = inner_->Size();
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    const std::int64_t got = bytes.empty() ? 0 : inner_->ReadAt(0, bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }

  std::unique_ptr<host::File> inner_;
  TestFileSystem& fs_;
  ino_t inode_;
  int readError_;
  int writeError_;
  int writesLeft_;
  int syncError_;
  std::function<void()> onFailedWrite_;
  bool closed_ = false;
  // What the last flush of the file system found in a file that has no name yet.
  std::optional<std::vector<std::uint8_t>> synced_;
  // True while the file system's list holds a call into this object; it makes a second Forget do
  // nothing, as when the destructor follows LinkAs.
  bool kept_ = false;

  void Forget() {
    if (kept_) fs_.ForgetUnnamed(this);
    kept_ = false;
  }
};

}  // namespace

const char* FileOperationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open: return "open";
    case FileOperation::Read: return "read";
    case FileOperation::Write: return "write";
    case FileOperation::Sync: return "fsync";
    case FileOperation::Rename: return "rename";
    case FileOperation::Close: return "close";
  }
  return "?";
}

void TestFileSystem::Fail(const FileFault& fault) {
  const std::lock_guard one(calls_);
  fault_ = fault;
  counts_.fill(0);
  faultHappened_ = false;
}

// Callers hold calls_. The count must equal nth, so a fault strikes once: with nth 3 on Write the
// third write fails and the fourth goes through. beforeOperation runs before the count rises, so a
// Count read in it does not include this operation yet.
int TestFileSystem::Next(FileOperation operation) {
  if (beforeOperation) beforeOperation(operation);
  const int count = ++counts_[static_cast<int>(operation)];
  if (fault_.nth == 0 || fault_.operation != operation || count != fault_.nth) return 0;
  faultHappened_ = true;
  return fault_.error;
}

// The faults match path, the name the caller asked for, while the inode comes from dataPath: a
// replacement is written under its temporary path but fails by its target's name. The inode is 0
// when stat finds nothing at dataPath.
std::unique_ptr<host::File> TestFileSystem::Wrap(std::unique_ptr<host::File> file, const std::string& path,
                                                 const std::string& dataPath) {
  if (file == nullptr) return nullptr;
  struct stat st;
  const ino_t inode = stat(dataPath.c_str(), &st) == 0 ? st.st_ino : 0;
  const int reads = EndsWith(path, failRead) ? readError : 0;
  const int writes = EndsWith(path, failWritesOn) ? writeError : 0;
  const int syncs = EndsWith(path, failSyncOn) ? syncError : 0;
  return std::make_unique<FaultyFile>(std::move(file), *this, inode, reads, writes, writesBeforeFailure, syncs,
                                      onFailedWrite);
}

std::int64_t TestFileSystem::FreeBytes(const std::string& directory) {
  return freeBytes == -2 ? host::PosixFileSystem::FreeBytes(directory) : freeBytes;
}

std::unique_ptr<host::File> TestFileSystem::Open(const std::string& path, host::OpenMode mode,
                                                 int& error, bool privateFile) {
  const std::lock_guard one(calls_);
  // Append makes a file only when the name is missing, so it falls under failCreate then and under
  // failOpen otherwise. This has to be asked before the real open, which may create the name.
  const bool creates = mode == host::OpenMode::Create || mode == host::OpenMode::CreateNew ||
                       (mode == host::OpenMode::Append && !Exists(path));
  if (!creates && mode != host::OpenMode::ReadOnly && EndsWith(path, failOpen)) {
    error = openError;
    return nullptr;
  }
  if (mode == host::OpenMode::ReadOnly && EndsWith(path, failReadOnlyOpen)) {
    error = openError;
    return nullptr;
  }
  if (creates && EndsWith(path, failCreate)) {
    error = createError;
    return nullptr;
  }
  // The named faults above return before this, so an open they refuse is not counted.
  if (int planned = Next(FileOperation::Open); planned != 0) {
    error = planned;
    return nullptr;
  }
  std::unique_ptr<host::File> file = Wrap(host::PosixFileSystem::Open(path, mode, error, privateFile), path, path);
  if (mode != host::OpenMode::ReadOnly) NamesMayHaveChanged();
  return file;
}

void TestFileSystem::KeepUnnamed(const void* file, std::function<void()> onFileSystemSynced) {
  // The mutex has to be recursive: CreateReplacement already holds it when it gets here through
  // the holder's KeepUnnamed.
  const std::lock_guard one(calls_);
  unnamed_[file] = std::move(onFileSystemSynced);
}

void TestFileSystem::ForgetUnnamed(const void* file) {
  const std::lock_guard one(calls_);
  unnamed_.erase(file);
}

host::Replacement TestFileSystem::CreateReplacement(const std::string& path, bool followLink,
                                                    bool privateFile, host::NewFileName name) {
  const std::lock_guard one(calls_);
  host::Replacement r;
  if (EndsWith(path, failCreate)) {
    r.error = createError;
    return r;
  }
  if (int planned = Next(FileOperation::Open); planned != 0) {
    r.error = planned;
    return r;
  }
  r = host::PosixFileSystem::CreateReplacement(path, followLink, privateFile, name);
  r.file = Wrap(std::move(r.file), path, r.temporaryPath);
  // The lock holder gets a wrapper of its own, with inode 0 and no named faults. KeepUnnamed makes
  // it remember the bytes found at each flush of the file system, for its LinkAs to report.
  if (r.unnamed && r.lockHolder) {
    auto holder = std::make_unique<FaultyFile>(std::move(r.lockHolder), *this, 0, 0, 0, 0, 0, nullptr);
    holder->KeepUnnamed();
    r.lockHolder = std::move(holder);
  }
  NamesMayHaveChanged();
  return r;
}

int TestFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  const std::lock_guard one(calls_);
  if (int planned = Next(FileOperation::Rename); planned != 0) return planned;
  const int error = host::PosixFileSystem::RenameNoReplace(from, to);
  NamesMayHaveChanged();
  return error;
}

int TestFileSystem::RenameReplace(const std::string& from, const std::string& to) {
  const std::lock_guard one(calls_);
  if (int planned = Next(FileOperation::Rename); planned != 0) return planned;
  const int error = host::PosixFileSystem::RenameReplace(from, to);
  NamesMayHaveChanged();
  return error;
}

int TestFileSystem::LinkNoReplace(const std::string& existing, const std::string& name) {
  const std::lock_guard one(calls_);
  if (int planned = Next(FileOperation::Rename); planned != 0) return planned;
  // The plan was asked first, so a link refused by linkError still counts as a rename.
  if (linkError != 0) return linkError;
  const int error = host::PosixFileSystem::LinkNoReplace(existing, name);
  NamesMayHaveChanged();
  return error;
}

int TestFileSystem::ExchangeFiles(const std::string& a, const std::string& b) {
  const std::lock_guard one(calls_);
  // Returns before the plan is asked, so an exchange refused by its name adds nothing to the
  // rename count.
  if (EndsWith(a, failExchangeOn) || EndsWith(b, failExchangeOn)) return renameError;
  if (int planned = Next(FileOperation::Rename); planned != 0) return planned;
  const int error = host::PosixFileSystem::ExchangeFiles(a, b);
  NamesMayHaveChanged();
  return error;
}

int TestFileSystem::SyncDirectory(const std::string& directory) {
  const std::lock_guard one(calls_);
  if (directorySyncError != 0) return directorySyncError;
  if (int planned = Next(FileOperation::Sync); planned != 0) return planned;
  const int error = host::PosixFileSystem::SyncDirectory(directory);
  if (error == 0 && crash_) crash_->DirectorySynced(directory);
  return error;
}

int TestFileSystem::SyncFileSystem(const std::string& directory) {
  const std::lock_guard one(calls_);
  if (int planned = Next(FileOperation::Sync); planned != 0) return planned;
  const int error = host::PosixFileSystem::SyncFileSystem(directory);
  if (error == 0 && crash_) crash_->FileSystemSynced();
  if (error == 0) {
    // Each call copies the bytes its file holds now. A later flush replaces the copy, and a failed
    // one leaves the earlier copy standing.
    for (const auto& [file, synced] : unnamed_) synced();
  }
  return error;
}

int TestFileSystem::Remove(const std::string& path) {
  const std::lock_guard one(calls_);
  const int error = host::PosixFileSystem::Remove(path);
  // Removal is not a counted operation, so neither the plan nor beforeOperation sees it.
  NamesMayHaveChanged();
  return error;
}

int TestFileSystem::RemoveLeftReplacementsIn(const std::string& directory,
                                             const std::function<bool(std::string_view name)>& isTarget) {
  const std::lock_guard one(calls_);
  const int removed = host::PosixFileSystem::RemoveLeftReplacementsIn(directory, isTarget);
  NamesMayHaveChanged();
  return removed;
}

}  // namespace tb::test
