#include "host/replaced_file.h"

#include <cerrno>
#include <utility>

#include "host/path_names.h"

namespace tb::host {

ReplacedFile::ReplacedFile(ReplacedFile&& other) noexcept { *this = std::move(other); }

ReplacedFile& ReplacedFile::operator=(ReplacedFile&& other) noexcept {
  if (this == &other) return *this;
  Abandon();
  fs_ = other.fs_;
  file_ = std::move(other.file_);
  lockHolder_ = std::move(other.lockHolder_);
  temporaryPath_ = std::exchange(other.temporaryPath_, {});
  targetPath_ = std::move(other.targetPath_);
  finished_ = std::exchange(other.finished_, false);
  replacesFile_ = other.replacesFile_;
  return *this;
}

int ReplacedFile::Begin(FileSystem& fs, const std::string& path, bool followLink,
                        bool privateFile, LeftReplacements left) {
  Abandon();
  file_.reset();
  if (left == LeftReplacements::Remove) fs.RemoveLeftReplacements(followLink ? fs.ResolvedPath(path) : path);
  Replacement r = fs.CreateReplacement(path, followLink, privateFile);
  if (!r.file) return r.error != 0 ? r.error : EIO;
  fs_ = &fs;
  file_ = std::move(r.file);
  lockHolder_ = std::move(r.lockHolder);
  temporaryPath_ = std::move(r.temporaryPath);
  targetPath_ = std::move(r.targetPath);
  replacesFile_ = r.replacesFile;
  return 0;
}

int ReplacedFile::Finish() {
  if (!file_) return EBADF;
  if (finished_) return 0;
  if (const int error = file_->Sync(); error != 0) {
    Abandon();
    return error;
  }
  return FinishUnsynced();
}

int ReplacedFile::FinishUnsynced() {
  if (!file_) return EBADF;
  if (finished_) return 0;
  if (const int error = file_->Close(); error != 0) {
    Abandon();
    return error;
  }
  finished_ = true;
  return 0;
}

int ReplacedFile::Commit() { return CommitWith(&FileSystem::RenameReplace, targetPath_); }

int ReplacedFile::CommitAsNew() { return CommitWith(&FileSystem::RenameNoReplace, targetPath_); }

int ReplacedFile::CommitAs(const std::string& path) {
  return CommitWith(&FileSystem::RenameReplace, path);
}

int ReplacedFile::Rename(int (FileSystem::*rename)(const std::string&, const std::string&),
                         const std::string& target) {
  if (const int error = (fs_->*rename)(temporaryPath_, target); error != 0) {
    Abandon();
    return error;
  }
  file_.reset();
  lockHolder_.reset();
  temporaryPath_.clear();
  finished_ = false;
  return 0;
}

int ReplacedFile::CommitWith(int (FileSystem::*rename)(const std::string&, const std::string&),
                             const std::string& target) {
  if (const int error = Finish(); error != 0) return error;
  if (const int error = Rename(rename, target); error != 0) return error;
  // The new name is on the disk only once its directory is.
  return fs_->SyncDirectory(DirectoryOf(target));
}

void ReplacedFile::Abandon() {
  finished_ = false;
  if (temporaryPath_.empty()) return;
  file_.reset();
  (void)fs_->Remove(temporaryPath_);
  lockHolder_.reset();
  temporaryPath_.clear();
}

}  // namespace tb::host
