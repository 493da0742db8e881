#pragma once
// Files as the host offers them. Errors come back as values (an errno, 0 for success); the
// callers decide which of them are fatal. Tests derive from PosixFileSystem to inject faults.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tb::host {

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; the count read (0 at the end), or -errno.
  virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
  // Writes all n bytes at offset straight to the file; 0, or an errno.
  virtual int WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  // The file's length in bytes, or -errno.
  virtual std::int64_t Size() = 0;
  // Makes what was written durable; 0, or an errno.
  virtual int Sync() = 0;
  // Starts writing length bytes from offset to the disk without waiting for them, so that a
  // later Sync of a large new file has little left to wait for. A hint: nothing is reported.
  virtual void StartWriteback(std::uint64_t offset, std::uint64_t length) {
    (void)offset;
    (void)length;
  }

  // Takes an exclusive advisory lock (fcntl) on length bytes from offset (length 0: from offset
  // to the end, however far the file grows), waiting at most waitMs while another holder has
  // any of them; 0, EWOULDBLOCK when they stayed busy, or an errno. Every process that locks
  // the file sees the lock; within one process each open of the file locks on its own, so a
  // second open is kept out too. A file of a layer without locks grants every lock.
  virtual int Lock(std::uint64_t offset, std::uint64_t length, int waitMs);
  // Lets go of the bytes a Lock took.
  virtual void Unlock(std::uint64_t offset, std::uint64_t length);
  // Takes a lock of the whole file (flock) for this open of it: shared beside other shared
  // holders, or exclusive, waiting at most waitMs while another open holds one that conflicts;
  // 0, EWOULDBLOCK when it stayed busy, or an errno. Independent of the byte locks above, and
  // of the file's name: a rename over the file does not move it. A second open in the same
  // process is kept out like another process. A layer without such locks grants every lock.
  virtual int LockWhole(bool exclusive, int waitMs);
  // Lets go of the lock LockWhole took.
  virtual void UnlockWhole();
  // Gives this file the owner and group of the file at path when another account owns it,
  // where this process may (run as root); 0 also when it may not or path is not there,
  // otherwise an errno.
  virtual int TakeOwnerOf(const std::string& path) {
    (void)path;
    return 0;
  }
  // Where the file at path may be written by its group: gives this file that group where this
  // process may (a member of it, or root) and then that file's group read and write bits,
  // never any other bit; 0 also when it may not or path is not there, otherwise an errno.
  virtual int ShareWithGroupOf(const std::string& path) {
    (void)path;
    return 0;
  }
  // Sets the permission bits (as chmod); 0, or an errno.
  virtual int SetMode(unsigned mode) {
    (void)mode;
    return ENOTSUP;
  }
  // Gives this new file the owner, group and permissions of the file at path (links
  // followed), as a replacement keeps them, but never a set-uid, set-gid or sticky bit; the
  // owner only where this process may give files away (root). 0, or an errno.
  virtual int TakeAccessOf(const std::string& /*path*/) { return ENOTSUP; }
  // Cuts the file to length bytes (an append that failed is taken back); 0, or an errno.
  virtual int Truncate(std::uint64_t /*length*/) { return ENOTSUP; }
  // Closes the file; 0, or the errno of a close that failed (a file system that reports a
  // lost write only then). The file is closed either way; closing twice does nothing.
  virtual int Close() { return 0; }
  // Gives this open file, which has no name yet (a replacement begun unnamed), the name path,
  // which must be free (EEXIST otherwise); 0, or an errno (ENOTSUP: a file that cannot).
  virtual int LinkAs(const std::string& /*path*/) { return ENOTSUP; }
  // False when path now names another file than this open one (another program replaced it,
  // as a pack or a rebuild does); true while it names this one, or when that cannot be told.
  virtual bool IsNamedBy(const std::string& /*path*/) { return true; }
};

// Every mode refuses what is not a regular file (kNotRegularFile) and never blocks in the
// open: a FIFO or a device in place of a data file is an error, not a wait.
enum class OpenMode {
  ReadOnly,   // an existing file
  ReadWrite,  // an existing file
  Create,     // created or truncated, read and write
  CreateNew,  // an output file made here and now: fails when the name exists, even as a link
  Append,     // an existing file, or a new one made for it; never through a symbolic link
              // (ELOOP), nor one with a second name (kHardLinkedFile), since a log written
              // through a link writes whatever it points to
};

// The error of a path that names something other than a regular file (a directory, a FIFO,
// a device); its ErrorText says so.
inline constexpr int kNotRegularFile = EMEDIUMTYPE;

// The error of a file opened for appending that has more than one name (a hard link another
// account may have made to a file of its choice); its ErrorText says so.
inline constexpr int kHardLinkedFile = EMLINK;

// The error of a symbolic link that is not followed because its owner is neither the user
// running the program nor the owner of the directory holding it (a link another account
// planted); its ErrorText names the rule.
inline constexpr int kUntrustedLink = ENOLINK;

// How a new file waits for its rename where nothing stands at its target yet: under a hidden
// name beside it (what a killed run leaves is removed by the next), or with no name at all
// (Replacement::unnamed) where the host has such files: the directory is changed once instead
// of three times, and a killed run leaves nothing.
enum class NewFileName { Hidden, NoneWhileNew };

// A new file beside the one it is to replace: written whole, synced and closed, then renamed
// over target (RenameReplace), so the old file stays until the new one is complete.
struct Replacement {
  std::unique_ptr<File> file;  // nullptr when it could not be made (error then set)
  std::string temporaryPath;   // the new file's name until it is renamed
  // Keeps the new file's lock (a second descriptor of it) after file is closed, until the
  // file was renamed or removed; may be nullptr.
  std::unique_ptr<File> lockHolder;
  std::string targetPath;      // what to rename it over
  bool replacesFile = false;   // targetPath is a regular file now (not a link, not missing)
  // The new file has no name at all (temporaryPath empty) until File::LinkAs gives it its
  // target's (through lockHolder, once file is closed): where nothing stands at the target,
  // a file that is never named needs no removing, and the directory is changed once, not
  // three times.
  bool unnamed = false;
  int error = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens path; on failure nullptr and error set to the errno. Create makes files with
  // permissions 0666 less the umask, or 0600 when privateFile is set. A symbolic link at path
  // is followed only when its owner is the user running the program or the directory's owner
  // (else kUntrustedLink).
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode, int& error,
                                     bool privateFile = false) = 0;

  // Free bytes of the file system holding directory, or -1 when it cannot be told.
  virtual std::int64_t FreeBytes(const std::string& directory) = 0;

  // Size of a regular file, or nothing when there is none.
  virtual std::optional<std::int64_t> FileSize(const std::string& path) = 0;

  virtual bool IsDirectory(const std::string& path) = 0;

  // Renames from to to; fails (errno) when to exists already, as DOS did.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;

  // Renames from over to, replacing to in one step; 0, or an errno.
  virtual int RenameReplace(const std::string& from, const std::string& to) = 0;

  // Gives the file existing a second name (a hard link; a symbolic link at existing is
  // linked itself, never followed); fails (EEXIST) when the name is taken, and with EXDEV,
  // EPERM or ENOTSUP where the file system has no such names; 0, or an errno.
  virtual int LinkNoReplace(const std::string& existing, const std::string& name) = 0;

  // Swaps the two names in one step (each keeps its own contents); 0, or an errno (EINVAL or
  // ENOTSUP on a file system that cannot do it).
  virtual int ExchangeFiles(const std::string& a, const std::string& b) = 0;

  // Makes the directory's entries (created and renamed names) durable; 0, or an errno.
  virtual int SyncDirectory(const std::string& directory) = 0;

  // Makes everything written to the file system holding directory durable, data and names
  // (syncfs): one wait for many new files instead of one each; 0, or an errno.
  virtual int SyncFileSystem(const std::string& directory) = 0;

  // The permission bits of a file, links followed, or nothing when it cannot be told.
  virtual std::optional<unsigned> FileMode(const std::string& path) = 0;

  // The path with every symbolic link resolved, or the path itself when it cannot be.
  virtual std::string ResolvedPath(const std::string& path) = 0;

  // Removes a file; 0, or an errno.
  virtual int Remove(const std::string& path) = 0;

  // Makes the new file that is to replace path, in path's directory, with the permissions
  // path has (0666 less the umask when there is none, or 0600 when privateFile is set). A
  // path that is a symbolic link is itself replaced, unless followLink is set (the data
  // files a sysop linked elsewhere): then the file it points to is the target. The new file
  // holds a lock on itself until it is closed (see RemoveLeftReplacementsIn).
  virtual Replacement CreateReplacement(const std::string& path, bool followLink,
                                        bool privateFile = false,
                                        NewFileName name = NewFileName::Hidden) = 0;

  // Removes the new files that replacements of files of directory whose names isTarget
  // accepts left behind when their run was killed: named as CreateReplacement names them,
  // regular files only, never what a link of such a name points to, and none whose writer
  // still holds its lock (a live run). A file system without such locks removes nothing.
  // The number removed.
  virtual int RemoveLeftReplacementsIn(const std::string& directory,
                                       const std::function<bool(std::string_view name)>& isTarget) = 0;
  // The same for the replacements of path only.
  int RemoveLeftReplacements(const std::string& path);

  // The path of the entry of directory whose name equals name without regard to case; when
  // there is none, directory + "/" + name (name as given, upper case for the fixed names).
  virtual std::string FindName(const std::string& directory, const std::string& name) = 0;

  // The current directory, or an empty text when it cannot be told.
  virtual std::string CurrentDirectory() = 0;

  // Changes the current directory; 0, or an errno.
  virtual int ChangeDirectory(const std::string& path) = 0;
};

// The real file system through POSIX calls.
class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, int& error,
                             bool privateFile = false) override;
  std::int64_t FreeBytes(const std::string& directory) override;
  std::optional<std::int64_t> FileSize(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int LinkNoReplace(const std::string& existing, const std::string& name) override;
  int ExchangeFiles(const std::string& a, const std::string& b) override;
  int SyncDirectory(const std::string& directory) override;
  int SyncFileSystem(const std::string& directory) override;
  std::optional<unsigned> FileMode(const std::string& path) override;
  std::string ResolvedPath(const std::string& path) override;
  int Remove(const std::string& path) override;
  Replacement CreateReplacement(const std::string& path, bool followLink,
                                bool privateFile = false,
                                NewFileName name = NewFileName::Hidden) override;
  int RemoveLeftReplacementsIn(const std::string& directory,
                               const std::function<bool(std::string_view name)>& isTarget) override;
  std::string FindName(const std::string& directory, const std::string& name) override;
  std::string CurrentDirectory() override;
  int ChangeDirectory(const std::string& path) override;
};

// The text of an errno, as strerror gives it.
std::string ErrorText(int error);

}  // namespace tb::host
