#pragma once
// Many files that replace others, made durable together: each is written beside its old
// file and closed, then one flush of the file system puts all of their data on the disk, then
// each is renamed over its old file, then one flush of each directory keeps the new names. A
// run that writes a file per user (the notices) waits for the disk a few times instead of
// twice per file, and a crash still finds each file old or new, never empty or cut.
//
// A flush of the file system waits for whatever else is dirty on it, so a batch is sized by
// what it holds, not by how its writer walks its input: it is committed once it is full. The
// flush of a full batch runs on a thread of its own while the writer goes on with the next
// one, and its files are renamed when that one is full in turn (by the writer: renames beside
// the writer's own new files would only wait for each other's lock of the directory), so the
// writer waits for the disk only at the end, for what is left. The flush of the file system
// that follows the renames keeps their names too; the directories are flushed at the end.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/file_system.h"
#include "host/replaced_file.h"

namespace tb::host {

class ReplacementBatch {
 public:
  // Full at the first of these: the files (each holds a descriptor, its lock, so fewer when
  // the process may open few), the bytes, or the time since the first file was taken.
  static constexpr std::size_t kMostFiles = 4096;
  static constexpr std::uint64_t kMostBytes = 32u << 20;
  static constexpr std::chrono::milliseconds kLongestWait{1000};

  // mostFiles: a smaller batch than the descriptors allow (0: as they allow).
  explicit ReplacementBatch(FileSystem& fs, std::size_t mostFiles = 0);
  // Waits for a commit still under way; the files not committed are removed and their old
  // files stay.
  ~ReplacementBatch();
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;

  // Takes a written new file of bytes bytes (ReplacedFile::Begin, then its writes), closes
  // it and keeps it for a commit, which it starts itself (CommitLater) once the batch is
  // full; 0, or the errno of its close or of an earlier commit, failedPath then naming the
  // file or directory.
  int Add(ReplacedFile file, std::uint64_t bytes, std::string& failedPath);
  // True when files wait and the batch is full (or has waited its longest): the writer
  // commits it at its next good point.
  bool Full() const;
  // Renames the files whose flush is over (after waiting for it), then starts the flush of
  // the files taken since on a thread of its own; the batch takes new files meanwhile. 0, or
  // the errno of that earlier flush or of a rename, failedPath naming its directory or file.
  int CommitLater(std::string& failedPath);
  // Puts every file taken in place, durably, after a commit still under way: 0, or the errno
  // of the step that failed, with failedPath naming its file or directory. Files renamed
  // before the failure stay in place (each whole); the rest are removed and their old files
  // stay.
  int Commit(std::string& failedPath);

  // The files a batch holds at most in this process.
  std::size_t MostFiles() const { return mostFiles_; }

 private:
  // Waits for the flush under way, then renames its files; 0, or the errno of the flush or of
  // the rename that failed.
  int RenameFlushed(std::string& failedPath);

  FileSystem& fs_;
  std::size_t mostFiles_;
  std::vector<ReplacedFile> waiting_;
  std::uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point firstTaken_;
  // The flush under way, its files and what it gave.
  std::thread flushing_;
  std::vector<ReplacedFile> flushed_;
  int flushError_ = 0;
  std::string flushFailedPath_;
  // The directories with renames not yet flushed.
  std::set<std::string> renamedIn_;
};

}  // namespace tb::host
