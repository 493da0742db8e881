// The new files written beside the files they replace, and the clean-up of those that killed
// runs left: how they are named, locked while their writer lives, and told apart from the
// sysop's own files.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "host/file_system.h"
#include "host/path_names.h"
#include "host/posix_file.h"
#include "host/process.h"

namespace tb::host {
namespace {

mode_t DefaultPermissions(bool privateFile) {
  if (privateFile) return 0600;
  // The umask can only be read by setting it; it is put straight back.
  const mode_t mask = umask(077);
  umask(mask);
  return 0666 & ~mask;
}

// The start of the name of a new file that is to replace path, beside it: hidden, and marked
// as a replacement, so that what a killed run left is told from the sysop's own files.
std::string ReplacementPrefix(const std::string& path) { return "." + BaseNameOf(path) + ".new-"; }

// The length of the part mkostemp makes up.
constexpr std::size_t kReplacementSuffix = 6;
constexpr std::string_view kReplacementMark = ".new-";

// The name of the file an entry named as CreateReplacement names it is to replace, or an
// empty view for any other entry.
std::string_view ReplacedName(std::string_view entry) {
  const std::size_t fixed = 1 + kReplacementMark.size() + kReplacementSuffix;
  if (entry.size() <= fixed || entry.front() != '.') return {};
  const std::string_view suffix = entry.substr(entry.size() - kReplacementSuffix);
  if (!std::all_of(suffix.begin(), suffix.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
    return {};
  }
  const std::size_t mark = entry.size() - kReplacementSuffix - kReplacementMark.size();
  if (entry.substr(mark, kReplacementMark.size()) != kReplacementMark) return {};
  return entry.substr(1, mark - 1);
}

// A lock of a whole new file that only the open it was taken through holds (F_OFD_SETLK):
// write for the writer, read for a clean-up that only asks whether the writer is alive. A
// kernel without such locks gets none (EINVAL): a lock of the process would not keep a
// second open of the same process out, so nothing would tell a live file from a left one.
int LockWholeFile(int fd, short type, bool wait) {
#ifdef F_OFD_SETLK
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0 ? 0 : errno;
#else
  (void)fd;
  (void)type;
  (void)wait;
  return EINVAL;
#endif
}

// Locks the new file fd just made at name for its writer, waiting for a clean-up that is
// looking at it; false when the clean-up took it away meanwhile (make another). A file
// system without locks leaves the file unlocked, which no clean-up then removes.
bool LockNewReplacement(int fd) {
  int error;
  while ((error = LockWholeFile(fd, F_WRLCK, true)) == EINTR && TerminationRequested() == 0) {
  }
  if (error != 0) return true;
  struct stat st;
  return fstat(fd, &st) != 0 || st.st_nlink > 0;
}

// Removes the entry name of dir when it is a regular file that nobody holds a lock on; true
// when it was removed. Opened without following a link and without waiting, and removed
// only while it is still the file that was looked at and locked.
bool RemoveIfLeft(int dir, const char* name) {
  struct stat entry;
  if (fstatat(dir, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode)) return false;
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat open;
  bool removed = false;
  if (fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_dev == entry.st_dev &&
      open.st_ino == entry.st_ino && LockWholeFile(fd, F_RDLCK, false) == 0 &&
      fstatat(dir, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_dev == open.st_dev &&
      entry.st_ino == open.st_ino) {
    removed = unlinkat(dir, name, 0) == 0;
  }
  close(fd);
  return removed;
}

// A new file without a name in directory, with the default permissions (as fchmod sets them:
// a directory's default access list does not change them, as it does not for a named one);
// -1 where the kernel, the file system or a missing /proc (to name it by) allows none.
int CreateUnnamed(const std::string& directory, bool privateFile) {
  static const bool canBeNamed = access("/proc/self/fd", X_OK) == 0;
  if (!canBeNamed) return -1;
  int fd;
  do {
    fd = open(directory.empty() ? "/" : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && RetryAfter(errno));
  if (fd < 0) return -1;
  if (fchmod(fd, DefaultPermissions(privateFile)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int FileSystem::RemoveLeftReplacements(const std::string& path) {
  const std::string base = BaseNameOf(path);
  return RemoveLeftReplacementsIn(DirectoryOf(path), [&](std::string_view name) { return name == base; });
}

Replacement PosixFileSystem::CreateReplacement(const std::string& path, bool followLink,
                                               bool privateFile, NewFileName newName) {
  Replacement r;
  r.targetPath = followLink ? ResolvedPath(path) : path;
  // Whatever stands at the name is replaced, a link included, but not a device, a pipe or a
  // directory, nor a link to one: run as root, a rename over /dev/null or the /dev/stdout link
  // would replace the system's own node with a plain file.
  struct stat named;
  if (stat(r.targetPath.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    r.error = S_ISDIR(named.st_mode) ? EISDIR : kNotRegularFile;
    return r;
  }
  // The old file's rights and owners go to the new one; a link or nothing gives the defaults.
  struct stat old;
  const bool taken = lstat(r.targetPath.c_str(), &old) == 0;
  const bool keepOld = taken && S_ISREG(old.st_mode);
  if (newName == NewFileName::NoneWhileNew && !taken && errno == ENOENT) {
    if (const int fd = CreateUnnamed(DirectoryOf(r.targetPath), privateFile); fd >= 0) {
      r.file = MakePosixFile(fd);
      if (const int holder = fcntl(fd, F_DUPFD_CLOEXEC, 0); holder >= 0) r.lockHolder = MakePosixFile(holder);
      if (r.lockHolder) {
        r.unnamed = true;
        return r;
      }
      r.file.reset();
    }
  }

  std::string name = DirectoryOf(r.targetPath) + "/" + ReplacementPrefix(r.targetPath) + "XXXXXX";
  const std::string pattern = name;
  int fd;
  for (;;) {
    name = pattern;
    while ((fd = mkostemp(name.data(), O_CLOEXEC)) < 0) {
      if (!RetryAfter(errno)) {
        r.error = errno;
        return r;
      }
    }
    // Locked before anything is written, so that another run's clean-up leaves it alone.
    if (LockNewReplacement(fd)) break;
    close(fd);
  }
  r.temporaryPath = name;
  auto file = MakePosixFile(fd);
  const int error = keepOld ? TakeAccess(fd, old) : fchmod(fd, DefaultPermissions(privateFile)) == 0 ? 0 : errno;
  if (error != 0) {
    r.error = error;
    file.reset();
    unlink(name.c_str());
    r.temporaryPath.clear();
    return r;
  }
  // The lock belongs to the open file, not to one descriptor: a second one keeps it after the
  // file is closed for its last errors, until it has been renamed.
  if (const int holder = fcntl(fd, F_DUPFD_CLOEXEC, 0); holder >= 0) r.lockHolder = MakePosixFile(holder);
  r.file = std::move(file);
  r.replacesFile = keepOld;
  return r;
}

int PosixFileSystem::RemoveLeftReplacementsIn(const std::string& directory,
                                              const std::function<bool(std::string_view name)>& isTarget) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string_view target = ReplacedName(entry->d_name);
    if (target.empty() || !isTarget(target)) continue;
    if (RemoveIfLeft(dirfd(dir), entry->d_name)) ++removed;
  }
  closedir(dir);
  return removed;
}

}  // namespace tb::host
