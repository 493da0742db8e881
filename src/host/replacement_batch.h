#pragma once
// Many files that replace others, made durable together: each is written beside its old
// file and closed, then one flush of the file system puts all of their data on the disk, then
// each is renamed over its old file, then one flush of each directory keeps the new names. A
// run that writes a file per user (the notices) waits for the disk a few times instead of
// twice per file, and a crash still finds each file old or new, never empty or cut.
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/replaced_file.h"

namespace tb::host {

class ReplacementBatch {
 public:
  // The new files that wait at most, each holding a descriptor (its lock); then they are
  // committed before the next is taken.
  static constexpr std::size_t kMostWaiting = 256;

  explicit ReplacementBatch(FileSystem& fs) : fs_(fs) {}
  // The files not committed are removed; their old files stay.
  ~ReplacementBatch() = default;
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;

  // Takes a written new file (ReplacedFile::Begin, then its writes), closes it and keeps it
  // for Commit; 0, or the errno of its close or of the commit it made room with, failedPath
  // then naming the file.
  int Add(ReplacedFile file, std::string& failedPath);
  // Puts every file taken in place, durably: 0, or the errno of the step that failed, with
  // failedPath naming its file or directory. Files renamed before the failure stay in place
  // (each whole); the rest are removed and their old files stay.
  int Commit(std::string& failedPath);

 private:
  FileSystem& fs_;
  std::vector<ReplacedFile> waiting_;
};

}  // namespace tb::host
