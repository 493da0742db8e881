#include "host/replaced_file.h"

#include <cerrno>

namespace tb::host {

int ReplacedFile::Begin(FileSystem& fs, const std::string& path, bool followLink,
                        bool privateFile, LeftReplacements left) {
  Abandon();
  file_.reset();
  skipFlush_ = false;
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
  int error = skipFlush_ ? 0 : file_->Sync();
  if (const int closed = file_->Close(); error == 0) error = closed;
  if (error != 0) {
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

int ReplacedFile::CommitWith(int (FileSystem::*rename)(const std::string&, const std::string&),
                             const std::string& target) {
  int error = Finish();
  if (error == 0) error = (fs_->*rename)(temporaryPath_, target);
  if (error != 0) {
    Abandon();
    return error;
  }
  file_.reset();
  lockHolder_.reset();
  temporaryPath_.clear();
  finished_ = false;
  return 0;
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
