#pragma once
// Many files that replace others, made durable together: each is written beside its old
// file and closed, then one flush of the file system puts all of their data on the disk, then
// each is renamed over its old file, then one flush of each directory keeps the new names. A
// run that writes a file per user (the notices) waits for the disk a few times instead of
// twice per file, and a crash still finds each file old or new, never empty or cut.
//
// A flush of the file system waits for whatever else is dirty on it, so a batch is sized by
// what it holds, not by how its writer walks its input: it is committed once it is full.
#include <chrono>
#include <cstdint>
#include <string>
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

  explicit ReplacementBatch(FileSystem& fs);
  // The files not committed are removed; their old files stay.
  ~ReplacementBatch() = default;
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;

  // Takes a written new file of bytes bytes (ReplacedFile::Begin, then its writes), closes
  // it and keeps it for Commit, which it runs itself once the batch is full; 0, or the errno
  // of its close or of that commit, failedPath then naming the file.
  int Add(ReplacedFile file, std::uint64_t bytes, std::string& failedPath);
  // True when files wait and the batch is full (or has waited its longest): the writer
  // commits it at its next good point.
  bool Full() const;
  // Puts every file taken in place, durably: 0, or the errno of the step that failed, with
  // failedPath naming its file or directory. Files renamed before the failure stay in place
  // (each whole); the rest are removed and their old files stay.
  int Commit(std::string& failedPath);

  // The files a batch holds at most in this process.
  std::size_t MostFiles() const { return mostFiles_; }

 private:
  FileSystem& fs_;
  std::size_t mostFiles_;
  std::vector<ReplacedFile> waiting_;
  std::uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point firstTaken_;
};

}  // namespace tb::host
