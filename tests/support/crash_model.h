#pragma once
// What a crash of the machine would leave of a directory: only what was flushed. The model
// remembers, for each file, its bytes as of its last fsync (or as they were when watching
// began), and for the directory tree the names as of the last flush of each directory; every
// change of names since (a file created, renamed, exchanged, linked or removed) is pending
// and may or may not have reached the disk, each change whole.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tb::test {

// The regular files of a directory tree by their names relative to it, with their bytes.
using DiskState = std::map<std::string, std::vector<std::uint8_t>>;

// Writes the files of a state below directory (an empty one), making the folders they need.
void WriteDiskState(const DiskState& state, const std::string& directory);

class CrashModel {
 public:
  // Starts watching the tree below directory: what it holds now counts as flushed.
  explicit CrashModel(const std::string& directory);

  // Models the writes not yet flushed too: each file's may have reached the disk in part, in
  // the order they were made (any first few of them), and one that made the file longer may
  // have reached it cut in half (an append torn by the crash). Off: they are all lost.
  bool unsyncedWritesMayLand = false;

  // Looks at the tree's names after a call that may have changed them; what changed is one
  // pending change.
  void NamesMayHaveChanged();
  // The file with this inode was written (n bytes at offset) or cut to a length.
  void FileWritten(ino_t inode, std::uint64_t offset, const void* data, std::size_t n);
  void FileTruncated(ino_t inode, std::uint64_t length);
  // The file with this inode was flushed: these bytes are on the disk.
  void FileSynced(ino_t inode, std::vector<std::uint8_t> bytes);
  // The directory (any spelling of its path) was flushed: its pending names are on the disk.
  void DirectorySynced(const std::string& directory);
  // The whole file system was flushed (syncfs): every name and every file's bytes as they are.
  void FileSystemSynced();

  // Every state a crash at this moment could leave, each once: for each subset of the
  // pending changes (all subsets up to 8 of them, else those made in order), the names as
  // flushed with those changes, each file with the bytes of its last flush (a file never
  // flushed is empty).
  std::set<DiskState> CrashStates() const;
  // Changes of names not yet flushed.
  std::size_t PendingChanges() const { return pending_.size(); }
  // Grows with every change the model saw: the crash states are the same while it stays.
  int Version() const { return version_; }
  // Counts what the model saw: files flushed, directories flushed with changes pending.
  int FilesSynced() const { return filesSynced_; }
  int DirectoriesSynced() const { return directoriesSynced_; }

 private:
  // A file: its inode and how many files had that inode before it (a removed file's inode
  // is given to the next new one).
  using FileId = std::pair<ino_t, unsigned>;
  using Names = std::map<std::string, FileId>;  // relative path -> file
  // One change: for each name touched, its file after it (nothing: removed).
  using Change = std::map<std::string, std::optional<FileId>>;

  // A write not yet flushed; a cut to a length when truncate is set.
  struct Write {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
    bool truncate = false;
  };

  Names ListNames() const;
  FileId IdOf(ino_t inode) const;
  // Every content the file may have on the disk: its flushed bytes and, with
  // unsyncedWritesMayLand, those with the first few of its writes since.
  std::vector<std::vector<std::uint8_t>> ContentsOf(const FileId& file) const;
  std::vector<DiskState> StatesOf(const Names& names) const;

  std::string root_;
  Names flushed_;   // the names on the disk
  Names current_;   // the names as the program sees them
  std::vector<Change> pending_;
  std::map<ino_t, unsigned> generation_;
  std::set<ino_t> seen_;  // every inode a name of the tree had
  std::map<FileId, std::vector<std::uint8_t>> flushedBytes_;
  std::map<FileId, std::vector<Write>> unsynced_;
  int version_ = 0;
  int filesSynced_ = 0;
  int directoriesSynced_ = 0;
};

}  // namespace tb::test
