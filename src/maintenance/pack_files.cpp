#include "maintenance/pack_files.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "core/user_record.h"
#include "host/path_names.h"

namespace tb {
namespace {

// Whole records in a file, or nothing when there is no such file.
std::optional<std::int64_t> RecordsIn(host::FileSystem& fs, const std::string& path, std::size_t recordSize) {
  const std::optional<std::int64_t> size = fs.FileSize(path);
  if (!size) return std::nullopt;
  return *size / static_cast<std::int64_t>(recordSize);
}

// The message file's temporary goes first: a TBUSERS.$EW without a TBUSERS.NEW beside it is
// then never a half-written one.
void RemoveTemporaries(host::FileSystem& fs, const PackFiles& files) {
  (void)fs.Remove(files.newLastMessageFile);
  (void)fs.Remove(files.newUserFile);
}

// Flushes the directories of the temporaries, where the exchanges change names (usually both
// are the data directory: it is flushed once).
int SyncDirectories(host::FileSystem& fs, const PackFiles& files, std::string& failedPath) {
  const std::string users = host::DirectoryOf(files.newUserFile);
  const std::string messages = host::DirectoryOf(files.newLastMessageFile);
  for (const std::string* directory : {&users, &messages}) {
    if (directory == &messages && messages == users) break;
    if (const int error = fs.SyncDirectory(*directory); error != 0) {
      failedPath = *directory;
      return error;
    }
  }
  return 0;
}

// The path of name beside the file at path: in the directory of the file a link points to,
// so that the exchange stays on that file's own file system; the data directory's spelling
// when that is where it lies.
std::string BesideTarget(host::FileSystem& fs, const std::string& directory, const std::string& path,
                         const char* name) {
  const std::string targetDirectory = host::DirectoryOf(fs.ResolvedPath(path));
  if (targetDirectory == fs.ResolvedPath(directory)) return fs.FindName(directory, name);
  return fs.FindName(targetDirectory, name);
}

// The errors of an exchange on a file system that has none (network and FUSE file systems):
// the pack cannot put both files in place at once there.
bool NoExchange(int error) { return error == EINVAL || error == ENOTSUP || error == ENOSYS; }

}  // namespace

PackFiles PackFilesIn(host::FileSystem& fs, const std::string& directory) {
  PackFiles files{directory, fs.FindName(directory, "TBUSERS.DAT"), fs.FindName(directory, "TBUSERS.MSG"), {}, {}};
  files.newUserFile = BesideTarget(fs, directory, files.userFile, "TBUSERS.NEW");
  files.newLastMessageFile = BesideTarget(fs, directory, files.lastMessageFile, "TBUSERS.$EW");
  return files;
}

std::unique_ptr<host::File> CreateFreshFile(host::FileSystem& fs, const std::string& path, int& error) {
  (void)fs.Remove(path);
  return fs.Open(path, host::OpenMode::CreateNew, error, true);
}

int ReplaceBothFiles(host::FileSystem& fs, const PackFiles& files, std::string& failedPath) {
  const std::string users = fs.ResolvedPath(files.userFile);
  const std::string messages = fs.ResolvedPath(files.lastMessageFile);
  const auto fail = [&](int error, const std::string& path) {
    RemoveTemporaries(fs, files);
    failedPath = path;
    return error;
  };

  // The temporaries' names must be on the disk before they are exchanged.
  std::string directory;
  if (const int error = SyncDirectories(fs, files, directory); error != 0) return fail(error, directory);
  if (const int error = fs.ExchangeFiles(files.newUserFile, users); error != 0) {
    return fail(NoExchange(error) ? kNoAtomicExchange : error, files.userFile);
  }
  if (const int error = fs.ExchangeFiles(files.newLastMessageFile, messages); error != 0) {
    // The user file is put back rather than the message file pushed on: the old pair is whole
    // and known good, while whatever stopped the second exchange may stop a retry as well.
    if (fs.ExchangeFiles(files.newUserFile, users) != 0) {
      // Both temporaries stay: start-up finds the pair half exchanged and puts it back.
      failedPath = files.lastMessageFile;
      return error;
    }
    return fail(NoExchange(error) ? kNoAtomicExchange : error, files.lastMessageFile);
  }
  if (const int error = SyncDirectories(fs, files, directory); error != 0) {
    // Not known to be on the disk: the old pair comes back rather than a pair that may not last.
    (void)fs.ExchangeFiles(files.newLastMessageFile, messages);
    (void)fs.ExchangeFiles(files.newUserFile, users);
    return fail(error, directory);
  }
  RemoveTemporaries(fs, files);
  return 0;
}

std::string PackErrorText(int error) {
  if (error == kNoAtomicExchange) return "file system has no atomic swap";
  return host::ErrorText(error);
}

bool PackLeftSomething(host::FileSystem& fs, const PackFiles& files) {
  return fs.FileSize(files.newUserFile).has_value() || fs.FileSize(files.newLastMessageFile).has_value();
}

void RecoverInterruptedPack(host::FileSystem& fs, const PackFiles& files) {
  const auto newUsers = RecordsIn(fs, files.newUserFile, kUserRecordSize);
  const auto newMessages = RecordsIn(fs, files.newLastMessageFile, kLastMessageRecordSize);
  if (newUsers && newMessages) {
    const auto users = RecordsIn(fs, files.userFile, kUserRecordSize);
    const auto messages = RecordsIn(fs, files.lastMessageFile, kLastMessageRecordSize);
    // Killed between the exchanges: the user file is the packed one and TBUSERS.NEW the old
    // one, while the message file and TBUSERS.$EW are still the other way round. (With nothing
    // purged the counts do not tell, but then old and new are the same records.)
    if (users && messages && *users != *messages && *newUsers == *messages && *newMessages == *users) {
      const std::string target = fs.ResolvedPath(files.userFile);
      // Failing that, the temporaries stay for the next start: TBUSERS.NEW is the old user file.
      if (fs.ExchangeFiles(files.newUserFile, target) != 0) return;
      std::string directory;
      (void)SyncDirectories(fs, files, directory);
    }
  }
  RemoveTemporaries(fs, files);
}

}  // namespace tb
