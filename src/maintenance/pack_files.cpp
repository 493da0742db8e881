#include "maintenance/pack_files.h"

#include <cstdint>
#include <optional>

#include "core/user_record.h"

namespace tb {
namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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

// Flushes the directories whose entries the exchanges changed.
int SyncDirectories(host::FileSystem& fs, const PackFiles& files, const std::string& users,
                    const std::string& messages, std::string& failedPath) {
  const std::string directories[] = {files.directory, DirectoryOf(users), DirectoryOf(messages)};
  for (std::size_t i = 0; i < std::size(directories); ++i) {
    const std::string& directory = directories[i];
    // Usually all three are the data directory: each is flushed once.
    if (i > 0 && (directory == directories[0] || (i == 2 && directory == directories[1]))) continue;
    if (const int error = fs.SyncDirectory(directory); error != 0) {
      failedPath = directory;
      return error;
    }
  }
  return 0;
}

}  // namespace

PackFiles PackFilesIn(host::FileSystem& fs, const std::string& directory) {
  return {directory, fs.FindName(directory, "TBUSERS.DAT"), fs.FindName(directory, "TBUSERS.MSG"),
          fs.FindName(directory, "TBUSERS.NEW"), fs.FindName(directory, "TBUSERS.$EW")};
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
  if (const int error = fs.SyncDirectory(files.directory); error != 0) return fail(error, files.directory);
  if (const int error = fs.ExchangeFiles(files.newUserFile, users); error != 0) return fail(error, files.userFile);
  if (const int error = fs.ExchangeFiles(files.newLastMessageFile, messages); error != 0) {
    // The user file is put back rather than the message file pushed on: the old pair is whole
    // and known good, while whatever stopped the second exchange may stop a retry as well.
    if (fs.ExchangeFiles(files.newUserFile, users) != 0) {
      // Both temporaries stay: start-up finds the pair half exchanged and puts it back.
      failedPath = files.lastMessageFile;
      return error;
    }
    return fail(error, files.lastMessageFile);
  }
  std::string directory;
  if (const int error = SyncDirectories(fs, files, users, messages, directory); error != 0) {
    // Not known to be on the disk: the old pair comes back rather than a pair that may not last.
    (void)fs.ExchangeFiles(files.newLastMessageFile, messages);
    (void)fs.ExchangeFiles(files.newUserFile, users);
    return fail(error, directory);
  }
  RemoveTemporaries(fs, files);
  return 0;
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
      (void)fs.SyncDirectory(files.directory);
      (void)fs.SyncDirectory(DirectoryOf(target));
    }
  }
  RemoveTemporaries(fs, files);
}

}  // namespace tb
