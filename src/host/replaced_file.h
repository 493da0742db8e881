#pragma once
// A file that replaces another whole or not at all: written beside it under a name of its
// own, made durable, closed, and only then renamed over the old one, whose directory is then
// flushed. Until Commit succeeds the old file (or none) is what everyone sees, and once it
// has, a crash of the machine keeps the new one; a run that ends early removes the new one.
#include <memory>
#include <string>

#include "host/file_system.h"

namespace tb::host {

enum class LeftReplacements { Remove, RemovedAlready };

class ReplacedFile {
 public:
  ReplacedFile() = default;
  // Removes the new file unless it was committed.
  ~ReplacedFile() { Abandon(); }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  // The new file goes with the move; the one moved from holds none.
  ReplacedFile(ReplacedFile&& other) noexcept;
  ReplacedFile& operator=(ReplacedFile&& other) noexcept;

  // Starts the new file for path (see FileSystem::CreateReplacement); 0, or the errno. What
  // killed runs left beside path first goes (see FileSystem::RemoveLeftReplacements), unless
  // the caller removed it already for a whole directory it writes.
  int Begin(FileSystem& fs, const std::string& path, bool followLink = false,
            bool privateFile = false, LeftReplacements left = LeftReplacements::Remove,
            NewFileName name = NewFileName::Hidden);
  bool IsOpen() const { return file_ != nullptr; }
  // The new file, while it is being written.
  host::File& File() { return *file_; }
  // The name the file gets (a followed link's target).
  const std::string& TargetPath() const { return targetPath_; }
  // True when the name held a regular file as the new one was begun.
  bool ReplacesFile() const { return replacesFile_; }

  // Syncs and closes the new file, which is then ready to be renamed; 0, or the errno, after
  // which the new file is gone. Commit does this itself when it was not done.
  int Finish();
  // Syncs, closes and renames the new file over the old, then flushes the directory; 0, or
  // the errno of the step that failed, after which the new file is gone and the old one as it
  // was (a failed flush of the directory: the new file in place, not known to be durable).
  int Commit();
  // As Commit, but the new file takes its name only while no file has it (EEXIST then).
  int CommitAsNew();
  // As Commit, but under the name path in the same directory, and the old file stays: what
  // a run that stopped early leaves beside the file it must not replace.
  int CommitAs(const std::string& path);
  // Removes the new file; the old one stays.
  void Abandon();

 private:
  friend class ReplacementBatch;

  // Closes the new file without syncing it: the batch it goes to makes it durable; 0, or the
  // errno, after which the new file is gone.
  int FinishUnsynced();
  // Renames the finished file over its target; 0, or the errno, after which it is gone.
  int Rename(int (FileSystem::*rename)(const std::string&, const std::string&), const std::string& target);
  int CommitWith(int (FileSystem::*rename)(const std::string&, const std::string&),
                 const std::string& target);

  FileSystem* fs_ = nullptr;
  std::unique_ptr<host::File> file_;
  std::unique_ptr<host::File> lockHolder_;
  std::string temporaryPath_;
  std::string targetPath_;
  bool finished_ = false;
  bool replacesFile_ = false;
  bool unnamed_ = false;  // see Replacement::unnamed
};

}  // namespace tb::host
