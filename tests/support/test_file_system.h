#pragma once
// The real file system with faults on request, for the tests of what a full disk, a file the
// sysop may not open or a damaged disk does to a run.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/file_system.h"

namespace tb::test {

// Each fault is for the files whose path ends in the name given (a whole path names one file;
// empty: none). Opening for reading and writing fails on failOpen, creating on failCreate;
// reads of a file opened under failRead fail with readError, writes of one opened under
// failWritesOn with writeError after writesBeforeFailure writes went through (onFailedWrite is
// called as such a write fails); a flush of one opened under failSyncOn fails with syncError.
// Exchanging two names fails with renameError when either ends in failExchangeOn; flushing a directory fails with directorySyncError
// when that is set. The free space can be set (-2 means the real figure).
class TestFileSystem final : public host::PosixFileSystem {
 public:
  std::int64_t freeBytes = -2;
  std::string failOpen;
  int openError = EACCES;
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

  std::int64_t FreeBytes(const std::string& directory) override;
  std::unique_ptr<host::File> Open(const std::string& path, host::OpenMode mode, int& error,
                                   bool privateFile = false) override;
  int ExchangeFiles(const std::string& a, const std::string& b) override;
  int SyncDirectory(const std::string& directory) override;
};

}  // namespace tb::test
