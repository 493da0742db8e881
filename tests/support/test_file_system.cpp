#include "support/test_file_system.h"

#include <utility>

namespace tb::test {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return !end.empty() && text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file whose reads, writes (after so many went through) or flushes fail with the error given
// (an error of 0: not these).
class FaultyFile final : public host::File {
 public:
  FaultyFile(std::unique_ptr<host::File> inner, int readError, int writeError, int writesBefore,
             int syncError, std::function<void()> onFailedWrite)
      : inner_(std::move(inner)), readError_(readError), writeError_(writeError),
        writesLeft_(writesBefore), syncError_(syncError), onFailedWrite_(std::move(onFailedWrite)) {}
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    return readError_ != 0 ? -readError_ : inner_->ReadAt(offset, buffer, n);
  }
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (writeError_ == 0) return inner_->WriteAt(offset, data, n);
    if (writesLeft_ > 0) {
      --writesLeft_;
      return inner_->WriteAt(offset, data, n);
    }
    if (onFailedWrite_) onFailedWrite_();
    return writeError_;
  }
  std::int64_t Size() override { return inner_->Size(); }
  int Lock(std::uint64_t offset, std::uint64_t length, int waitMs) override {
    return inner_->Lock(offset, length, waitMs);
  }
  void Unlock(std::uint64_t offset, std::uint64_t length) override { inner_->Unlock(offset, length); }
  int Sync() override { return syncError_ != 0 ? syncError_ : inner_->Sync(); }
  int SetMode(unsigned mode) override { return inner_->SetMode(mode); }

 private:
  std::unique_ptr<host::File> inner_;
  int readError_;
  int writeError_;
  int writesLeft_;
  int syncError_;
  std::function<void()> onFailedWrite_;
};

}  // namespace

std::int64_t TestFileSystem::FreeBytes(const std::string& directory) {
  return freeBytes == -2 ? host::PosixFileSystem::FreeBytes(directory) : freeBytes;
}

std::unique_ptr<host::File> TestFileSystem::Open(const std::string& path, host::OpenMode mode,
                                                 int& error, bool privateFile) {
  if (mode == host::OpenMode::ReadWrite && EndsWith(path, failOpen)) {
    error = openError;
    return nullptr;
  }
  if ((mode == host::OpenMode::Create || mode == host::OpenMode::CreateNew) && EndsWith(path, failCreate)) {
    error = createError;
    return nullptr;
  }
  std::unique_ptr<host::File> file = host::PosixFileSystem::Open(path, mode, error, privateFile);
  const int reads = EndsWith(path, failRead) ? readError : 0;
  const int writes = EndsWith(path, failWritesOn) ? writeError : 0;
  const int syncs = EndsWith(path, failSyncOn) ? syncError : 0;
  if (file != nullptr && (reads != 0 || writes != 0 || syncs != 0)) {
    return std::make_unique<FaultyFile>(std::move(file), reads, writes, writesBeforeFailure, syncs, onFailedWrite);
  }
  return file;
}

int TestFileSystem::ExchangeFiles(const std::string& a, const std::string& b) {
  if (EndsWith(a, failExchangeOn) || EndsWith(b, failExchangeOn)) return renameError;
  return host::PosixFileSystem::ExchangeFiles(a, b);
}

int TestFileSystem::SyncDirectory(const std::string& directory) {
  return directorySyncError != 0 ? directorySyncError : host::PosixFileSystem::SyncDirectory(directory);
}

}  // namespace tb::test
