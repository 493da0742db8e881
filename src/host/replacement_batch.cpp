#include "host/replacement_batch.h"

#include <set>
#include <utility>

#include "host/path_names.h"

namespace tb::host {

int ReplacementBatch::Add(ReplacedFile file, std::string& failedPath) {
  if (waiting_.size() >= kMostWaiting) {
    if (const int error = Commit(failedPath); error != 0) return error;
  }
  const std::string path = file.TargetPath();
  if (const int error = file.FinishUnsynced(); error != 0) {
    failedPath = path;
    return error;
  }
  waiting_.push_back(std::move(file));
  return 0;
}

int ReplacementBatch::Commit(std::string& failedPath) {
  std::vector<ReplacedFile> files = std::exchange(waiting_, {});
  if (files.empty()) return 0;
  std::set<std::string> directories;
  for (const ReplacedFile& file : files) directories.insert(DirectoryOf(file.TargetPath()));
  // The data and the temporary names, all at once, before any old file is replaced.
  for (const std::string& directory : directories) {
    if (const int error = fs_.SyncFileSystem(directory); error != 0) {
      failedPath = directory;
      return error;
    }
  }
  for (ReplacedFile& file : files) {
    const std::string target = file.TargetPath();
    if (const int error = file.Rename(&FileSystem::RenameReplace, target); error != 0) {
      failedPath = target;
      return error;
    }
  }
  for (const std::string& directory : directories) {
    if (const int error = fs_.SyncDirectory(directory); error != 0) {
      failedPath = directory;
      return error;
    }
  }
  return 0;
}

}  // namespace tb::host
