#include "host/replacement_batch.h"

#include <sys/resource.h>

#include <algorithm>
#include <set>
#include <utility>

#include "host/path_names.h"

namespace tb::host {
namespace {

// A quarter of the descriptors the process may open, between 16 and kMostFiles: the rest stay
// for the data files, the logs and whatever the caller holds.
std::size_t MostFilesForDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ReplacementBatch::kMostFiles;
  const rlim_t quarter = limit.rlim_cur / 4;
  return static_cast<std::size_t>(std::clamp<rlim_t>(quarter, 16, ReplacementBatch::kMostFiles));
}

}  // namespace

ReplacementBatch::ReplacementBatch(FileSystem& fs) : fs_(fs), mostFiles_(MostFilesForDescriptors()) {}

bool ReplacementBatch::Full() const {
  if (waiting_.empty()) return false;
  return waiting_.size() >= mostFiles_ || bytes_ >= kMostBytes ||
         std::chrono::steady_clock::now() - firstTaken_ >= kLongestWait;
}

int ReplacementBatch::Add(ReplacedFile file, std::uint64_t bytes, std::string& failedPath) {
  if (Full()) {
    if (const int error = Commit(failedPath); error != 0) return error;
  }
  const std::string path = file.TargetPath();
  if (const int error = file.FinishUnsynced(); error != 0) {
    failedPath = path;
    return error;
  }
  if (waiting_.empty()) firstTaken_ = std::chrono::steady_clock::now();
  waiting_.push_back(std::move(file));
  bytes_ += bytes;
  return 0;
}

int ReplacementBatch::Commit(std::string& failedPath) {
  std::vector<ReplacedFile> files = std::exchange(waiting_, {});
  bytes_ = 0;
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
