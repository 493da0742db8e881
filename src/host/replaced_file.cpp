#include "host/replaced_file.h"

#include <cerrno>
#include <random>
#include <string_view>
#include <utility>

#include "host/path_names.h"

namespace tb::host {
namespace {

// Six letters or digits, as the end of a named new file's name (what a clean-up looks for).
std::string LinkSuffix() {
  static constexpr std::string_view kSigns = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSigns.size() - 1);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kSigns[pick(random)];
  return suffix;
}

}  // namespace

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
  unnamed_ = std::exchange(other.unnamed_, false);
  return *this;
}

int ReplacedFile::Begin(FileSystem& fs, const std::string& path, bool followLink,
                        bool privateFile, LeftReplacements left, NewFileName name) {
  Abandon();
  file_.reset();
  if (left == LeftReplacements::Remove) fs.RemoveLeftReplacements(followLink ? fs.ResolvedPath(path) : path);
  Replacement r = fs.CreateReplacement(path, followLink, privateFile, name);
  if (!r.file) return r.error != 0 ? r.error : EIO;
  fs_ = &fs;
  file_ = std::move(r.file);
  lockHolder_ = std::move(r.lockHolder);
  temporaryPath_ = std::move(r.temporaryPath);
  targetPath_ = std::move(r.targetPath);
  replacesFile_ = r.replacesFile;
  unnamed_ = r.unnamed;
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
  if (unnamed_) {
    // Named at once where the name is free; otherwise (a file came there meanwhile, or the
    // old one is to stay) under a name of its own first, then renamed as any other.
    host::File& named = lockHolder_ ? *lockHolder_ : *file_;
    int error = named.LinkAs(target);
    if (error == EEXIST) {
      // Locked as a named new file is, so that another run's clean-up leaves it alone.
      (void)named.Lock(0, 0, 0);
      const std::string hidden = DirectoryOf(target) + "/." + BaseNameOf(target) + ".new-" + LinkSuffix();
      error = named.LinkAs(hidden);
      if (error == 0) {
        temporaryPath_ = hidden;
        error = (fs_->*rename)(temporaryPath_, target);
      }
    }
    if (error != 0) {
      Abandon();
      return error;
    }
  } else if (const int error = (fs_->*rename)(temporaryPath_, target); error != 0) {
    Abandon();
    return error;
  }
  unnamed_ = false;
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
  if (unnamed_ && temporaryPath_.empty()) {
    // Nothing names it: closed, it is gone.
    file_.reset();
    lockHolder_.reset();
    unnamed_ = false;
    return;
  }
  unnamed_ = false;
  if (temporaryPath_.empty()) return;
  file_.reset();
  (void)fs_->Remove(temporaryPath_);
  lockHolder_.reset();
  temporaryPath_.clear();
}

}  // namespace tb::host
