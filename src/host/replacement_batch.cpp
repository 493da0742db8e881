#include "host/replacement_batch.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "host/path_names.h"

namespace tb::host {
namespace {

// A quarter of the descriptors the process may open, between 16 and kMostFiles: the rest stay
// for the data files, the logs and whatever the caller holds (and for the batch that is being
// committed while the next one fills).
std::size_t MostFilesForDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ReplacementBatch::kMostFiles;
  const rlim_t quarter = limit.rlim_cur / 4;
  return static_cast<std::size_t>(std::clamp<rlim_t>(quarter, 16, ReplacementBatch::kMostFiles));
}

}  // namespace

ReplacementBatch::ReplacementBatch(FileSystem& fs, std::size_t mostFiles)
    : fs_(fs), mostFiles_(mostFiles != 0 ? std::min(mostFiles, MostFilesForDescriptors()) : MostFilesForDescriptors()) {}

ReplacementBatch::~ReplacementBatch() {
  if (flushing_.joinable()) flushing_.join();
}

bool ReplacementBatch::Full() const {
  if (waiting_.empty()) return false;
  return waiting_.size() >= mostFiles_ || bytes_ >= kMostBytes ||
         std::chrono::steady_clock::now() - firstTaken_ >= kLongestWait;
}

int ReplacementBatch::Add(ReplacedFile file, std::uint64_t bytes, std::string& failedPath) {
  if (Full()) {
    if (const int error = CommitLater(failedPath); error != 0) return error;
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

int ReplacementBatch::RenameFlushed(std::string& failedPath) {
  if (flushing_.joinable()) flushing_.join();
  std::vector<ReplacedFile> files = std::exchange(flushed_, {});
  if (const int error = std::exchange(flushError_, 0); error != 0) {
    failedPath = std::move(flushFailedPath_);
    return error;
  }
  for (ReplacedFile& file : files) {
    const std::string target = file.TargetPath();
    if (const int error = file.Rename(&FileSystem::RenameReplace, target); error != 0) {
      failedPath = target;
      return error;
    }
    renamedIn_.insert(DirectoryOf(target));
  }
  return 0;
}

namespace {

// Flushes the file systems of the files' directories; 0, or the errno, failedPath naming the
// directory.
int FlushFileSystems(FileSystem& fs, const std::vector<ReplacedFile>& files, std::string& failedPath) {
  std::set<std::string> directories;
  for (const ReplacedFile& file : files) directories.insert(DirectoryOf(file.TargetPath()));
  for (const std::string& directory : directories) {
    if (const int error = fs.SyncFileSystem(directory); error != 0) {
      failedPath = directory;
      return error;
    }
  }
  return 0;
}

}  // namespace

int ReplacementBatch::CommitLater(std::string& failedPath) {
  if (const int error = RenameFlushed(failedPath); error != 0) return error;
  if (waiting_.empty()) return 0;
  flushed_ = std::exchange(waiting_, {});
  bytes_ = 0;
  // A signal that asks the program to end goes to the thread that writes, which looks for it;
  // a crash signal stays with the thread it happens in.
  sigset_t blocked, before;
  sigfillset(&blocked);
  for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&blocked, crash);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  try {
    flushing_ = std::thread([this] { flushError_ = FlushFileSystems(fs_, flushed_, flushFailedPath_); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer waits for this flush itself.
    flushError_ = FlushFileSystems(fs_, flushed_, flushFailedPath_);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return 0;
}

int ReplacementBatch::Commit(std::string& failedPath) {
  if (const int error = RenameFlushed(failedPath); error != 0) return error;
  // The data and the temporary names of the files still waiting, all at once, before any of
  // their old files is replaced.
  if (!waiting_.empty()) {
    flushed_ = std::exchange(waiting_, {});
    bytes_ = 0;
    if (const int error = FlushFileSystems(fs_, flushed_, failedPath); error != 0) {
      flushed_.clear();
      return error;
    }
    if (const int error = RenameFlushed(failedPath); error != 0) return error;
  }
  for (const std::string& directory : std::exchange(renamedIn_, {})) {
    if (const int error = fs_.SyncDirectory(directory); error != 0) {
      failedPath = directory;
      return error;
    }
  }
  return 0;
}

}  // namespace tb::host
