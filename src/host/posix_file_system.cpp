#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <string_view>
#include <cstdlib>
#include <vector>

#include "host/file_system.h"
#include "host/path_names.h"
#include "host/posix_file.h"
#include "host/process.h"

namespace tb::host {
namespace {

constexpr int kLockRetryMs = 10;

// One attempt at a lock or unlock (type F_WRLCK or F_UNLCK) of bytes of fd. The lock of the
// open file (F_OFD_SETLK) where the kernel has it: it stays with this open, so closing another
// descriptor of the file drops nothing; otherwise the process's own lock.
int SetLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX) || length > static_cast<std::uint64_t>(LLONG_MAX)) {
    return EINVAL;
  }
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
  if (fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
  if (errno != EINVAL) return errno;
  range.l_pid = 0;
#endif
  return fcntl(fd, F_SETLK, &range) == 0 ? 0 : errno;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return -EINVAL;
    auto* at = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = pread(fd_, at + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (RetryAfter(errno)) continue;
        return -errno;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
  }

  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return EINVAL;
    const auto* at = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
      ssize_t put = pwrite(fd_, at + done, n - done, static_cast<off_t>(offset + done));
      if (put < 0) {
        if (RetryAfter(errno)) continue;
        return errno;
      }
      if (put == 0) return EIO;
      done += static_cast<std::size_t>(put);
    }
    return 0;
  }

  std::int64_t Size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return -errno;
    return static_cast<std::int64_t>(st.st_size);
  }

  int Sync() override { return fsync(fd_) == 0 ? 0 : errno; }

  bool IsNamedBy(const std::string& path) override {
    // A link the sysop made is followed, as at the open.
    struct stat named;
    struct stat open;
    if (fd_ < 0 || stat(path.c_str(), &named) != 0 || fstat(fd_, &open) != 0) return true;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
  }

  int LinkAs(const std::string& path) override {
    // The descriptor's entry in /proc names the file for a process that may not look up
    // any file (which linking the descriptor itself needs).
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }

  void StartWriteback(std::uint64_t offset, std::uint64_t length) override {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX) || length > static_cast<std::uint64_t>(LLONG_MAX)) return;
    (void)sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
  }

  int Lock(std::uint64_t offset, std::uint64_t length, int waitMs) override {
    int waited = 0;
    for (;;) {
      const int error = SetLock(fd_, F_WRLCK, offset, length);
      if (error != EAGAIN && error != EACCES && error != EINTR) return error;
      // Another holder: asked again every few milliseconds, until the wait is over or a
      // termination was requested.
      if (waited >= waitMs || TerminationRequested() != 0) return EWOULDBLOCK;
      struct timespec pause = {0, kLockRetryMs * 1000000L};
      nanosleep(&pause, nullptr);
      waited += kLockRetryMs;
    }
  }

  void Unlock(std::uint64_t offset, std::uint64_t length) override {
    (void)SetLock(fd_, F_UNLCK, offset, length);
  }

  int LockWhole(bool exclusive, int waitMs) override {
    int waited = 0;
    for (;;) {
      if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
      if (errno != EWOULDBLOCK && errno != EINTR) return errno;
      if (waited >= waitMs || TerminationRequested() != 0) return EWOULDBLOCK;
      struct timespec pause = {0, kLockRetryMs * 1000000L};
      nanosleep(&pause, nullptr);
      waited += kLockRetryMs;
    }
  }

  void UnlockWhole() override { (void)flock(fd_, LOCK_UN); }

  int TakeOwnerOf(const std::string& path) override {
    struct stat owner;
    struct stat own;
    if (stat(path.c_str(), &owner) != 0 || fstat(fd_, &own) != 0) return 0;
    // Only another account's file is handed over (root's): the owner's own file keeps the
    // group its maker chose.
    if (own.st_uid == owner.st_uid) return 0;
    if (fchown(fd_, owner.st_uid, owner.st_gid) == 0 || errno == EPERM) return 0;
    return errno;
  }
  int ShareWithGroupOf(const std::string& path) override {
    struct stat shared;
    struct stat own;
    if (stat(path.c_str(), &shared) != 0 || fstat(fd_, &own) != 0) return 0;
    if ((shared.st_mode & S_IWGRP) == 0) return 0;
    if (own.st_gid != shared.st_gid) {
      if (fchown(fd_, static_cast<uid_t>(-1), shared.st_gid) != 0) return errno == EPERM ? 0 : errno;
    }
    const mode_t bits = own.st_mode & 0777;
    const mode_t wanted = bits | (shared.st_mode & (S_IRGRP | S_IWGRP));
    if (wanted == bits) return 0;
    if (fchmod(fd_, wanted) != 0) return errno == EPERM ? 0 : errno;
    return 0;
  }
  int SetMode(unsigned mode) override { return fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno; }

  int TakeAccessOf(const std::string& path) override {
    struct stat old;
    if (stat(path.c_str(), &old) != 0) return errno;
    return TakeAccess(fd_, old);
  }

  int Truncate(std::uint64_t length) override {
    if (length > static_cast<std::uint64_t>(LLONG_MAX)) return EINVAL;
    while (ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (!RetryAfter(errno)) return errno;
    }
    return 0;
  }

  int Close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    // Linux closes the descriptor even when close reports EINTR; it must not be closed again.
    return close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

// Opens without waiting (a FIFO would wait for a writer), makes sure a regular file was
// opened, then lets reads and writes wait as usual; the descriptor, or -errno.
int OpenRegularFile(const std::string& path, int flags, mode_t permissions) {
  int fd;
  while ((fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, permissions)) < 0) {
    if (!RetryAfter(errno)) return -errno;
  }
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error != 0) {
    close(fd);
    return -error;
  }
  return fd;
}

// The kernel's protected_symlinks rule, here in every directory: a symbolic link is followed
// only when its owner is the user running this program or the owner of the directory it lies
// in. Run as root in a directory another account can write, a link that account planted would
// otherwise lead the run to read, rewrite or truncate a file of that account's choosing.
bool LinkOwnerTrusted(const std::string& path, const struct stat& link) {
  if (link.st_uid == geteuid()) return true;
  struct stat directory;
  return stat(DirectoryOf(path).c_str(), &directory) == 0 && directory.st_uid == link.st_uid;
}

// True when the name still is the link that was looked at and leads to the file fd opened:
// a link swapped for another between the look and the open is not followed either.
bool StillOpenedThrough(const std::string& path, const struct stat& link, int fd) {
  struct stat now;
  struct stat named;
  struct stat opened;
  return lstat(path.c_str(), &now) == 0 && S_ISLNK(now.st_mode) && now.st_dev == link.st_dev &&
         now.st_ino == link.st_ino && now.st_uid == link.st_uid && stat(path.c_str(), &named) == 0 &&
         fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

bool RetryAfter(int error) { return error == EINTR && TerminationRequested() == 0; }

std::unique_ptr<File> MakePosixFile(int fd) { return std::make_unique<PosixFile>(fd); }

int TakeAccess(int fd, const struct stat& old) {
  bool given = false;
  if (old.st_uid != geteuid()) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0) {
      given = true;
    } else if (errno != EPERM) {
      return errno;
    }
  }
  if (!given && old.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) {
    return errno;
  }
  return fchmod(fd, old.st_mode & 0777) == 0 ? 0 : errno;
}

int File::Lock(std::uint64_t, std::uint64_t, int) { return 0; }

void File::Unlock(std::uint64_t, std::uint64_t) {}

int File::LockWhole(bool, int) { return 0; }

void File::UnlockWhole() {}

std::unique_ptr<File> PosixFileSystem::Open(const std::string& path, OpenMode mode, int& error,
                                            bool privateFile) {
  int flags = 0;
  mode_t permissions = 0;
  switch (mode) {
    case OpenMode::ReadOnly:
      flags = O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      flags = O_RDWR;
      break;
    case OpenMode::Create:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      permissions = privateFile ? 0600 : 0666;
      break;
    case OpenMode::Append:
      flags = O_RDWR | O_CREAT | O_NOFOLLOW;
      permissions = privateFile ? 0600 : 0666;
      break;
    case OpenMode::CreateNew:
      // Never through a link someone left under the name: the name must be new.
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      permissions = privateFile ? 0600 : 0666;
      break;
  }
  // The modes without O_NOFOLLOW follow a link only when its owner may be trusted with it.
  struct stat link;
  const bool throughLink = (flags & O_NOFOLLOW) == 0 && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (throughLink && !LinkOwnerTrusted(path, link)) {
    error = kUntrustedLink;
    return nullptr;
  }
  const int fd = OpenRegularFile(path, flags, permissions);
  if (fd < 0) {
    error = -fd;
    return nullptr;
  }
  auto file = std::make_unique<PosixFile>(fd);
  if (throughLink && !StillOpenedThrough(path, link, fd)) {
    error = kUntrustedLink;
    return nullptr;
  }
  if (mode == OpenMode::Append) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      error = errno;
      return nullptr;
    }
    if (st.st_nlink > 1) {
      error = kHardLinkedFile;
      return nullptr;
    }
  }
  if (privateFile && mode == OpenMode::Create && fchmod(fd, 0600) != 0) {
    // An existing file that was truncated keeps its old rights; a private file must not.
    error = errno;
    return nullptr;
  }
  error = 0;
  return file;
}

std::int64_t PosixFileSystem::FreeBytes(const std::string& directory) {
  struct statvfs vfs;
  if (statvfs(directory.empty() ? "/" : directory.c_str(), &vfs) != 0) return -1;
  unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) *
                             static_cast<unsigned long long>(vfs.f_frsize);
  if (bytes > static_cast<unsigned long long>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(bytes);
}

std::optional<std::int64_t> PosixFileSystem::FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int PosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // A file system without the atomic form: link refuses an existing target as DOS did.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) {
    int error = errno;
    unlink(to.c_str());
    return error;
  }
  return 0;
}

int PosixFileSystem::RenameReplace(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::LinkNoReplace(const std::string& existing, const std::string& name) {
  return linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0) == 0 ? 0 : errno;
}

int PosixFileSystem::ExchangeFiles(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
  (void)a;
  (void)b;
  return ENOTSUP;
#endif
}

namespace {

// Opens directory and runs flush on it; 0, or an errno.
int FlushThroughDirectory(const std::string& directory, int (*flush)(int)) {
  int fd;
  do {
    fd = open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && RetryAfter(errno));
  if (fd < 0) return errno;
  const int error = flush(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

}  // namespace

int PosixFileSystem::SyncDirectory(const std::string& directory) { return FlushThroughDirectory(directory, fsync); }

int PosixFileSystem::SyncFileSystem(const std::string& directory) {
  return FlushThroughDirectory(directory, syncfs);
}

std::optional<unsigned> PosixFileSystem::FileMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

std::string PosixFileSystem::ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  free(resolved);
  return result;
}

int PosixFileSystem::Remove(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

std::string PosixFileSystem::FindName(const std::string& directory, const std::string& name) {
  const std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";
  const std::string search = directory.empty() ? "." : directory;
  DIR* dir = opendir(search.c_str());
  if (dir == nullptr) return prefix + name;
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    // Prefer the name spelt exactly as asked when several differ only in case.
    if (strcmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
    if (found.empty() || strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
  }
  closedir(dir);
  return prefix + (found.empty() ? name : found);
}

std::string PosixFileSystem::CurrentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

int PosixFileSystem::ChangeDirectory(const std::string& path) {
  return chdir(path.c_str()) == 0 ? 0 : errno;
}

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  if (error == kHardLinkedFile) return "File has more than one name (hard link)";
  if (error == kUntrustedLink) {
    return "Symbolic link owned by neither this user nor the directory's owner, not followed (protected_symlinks rule)";
  }
  char buffer[256];
  // The GNU strerror_r returns its text; the XSI one fills the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return std::string(strerror_r(error, buffer, sizeof buffer));
#else
  if (strerror_r(error, buffer, sizeof buffer) != 0) return "error " + std::to_string(error);
  return std::string(buffer);
#endif
}

}  // namespace tb::host
