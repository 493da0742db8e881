#pragma once
// A file of fixed-size records: TBUSERS.DAT, .PTR and .MSG. Records are addressed by number
// from 0; every Read and Write works at the position and advances it by one. A record write
// goes straight to the file; sequential reads are served from a large read-ahead block, which
// is forgotten when another program may have changed the file (the sysop's shell).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace tb {

// How a data file is opened: for the editor's changes and the jobs that write, or only to be
// read (a copy the sysop may look at but not change, a report, a dry run).
enum class FileAccess { ReadWrite, ReadOnly };

class RecordFile {
 public:
  explicit RecordFile(host::FileSystem& fs) : fs_(fs) {}

  // Opens an existing file at record 0; 0, or the errno.
  int Open(const std::string& path, std::size_t recordSize, FileAccess access = FileAccess::ReadWrite);
  // Creates the file empty (truncating an existing one); 0, or the errno.
  int Create(const std::string& path, std::size_t recordSize, bool privateFile = false);
  bool IsOpen() const { return file_ != nullptr; }
  FileAccess Access() const { return access_; }
  const std::string& Path() const { return path_; }
  std::size_t RecordSize() const { return recordSize_; }

  // Whole records in the file; a trailing partial record is not counted. Fatal on failure.
  std::int32_t Count();
  std::int32_t Position() const { return position_; }
  // Makes n the position; Count positions at the end, for appending.
  void Seek(std::int32_t n) { position_ = n; }
  bool AtEnd() { return position_ >= Count(); }

  // Reads the record at the position into buffer (RecordSize bytes) and advances.
  // Fatal (FatalFileError) when it cannot be read whole.
  void Read(std::uint8_t* buffer);
  // As Read, but reports a failure as false (the errno in LastError) and does not advance.
  bool TryRead(std::uint8_t* buffer);
  // Whole-file scans: reads up to maxRecords whole records from the position into buffer with
  // one read and advances past them. The number read (0 at the end), or -1 when the read fails
  // or the file is shorter than counted (the errno in LastError; the position stays).
  std::int32_t ReadRecords(std::uint8_t* buffer, std::int32_t maxRecords);
  // Reads record n straight from the disk into buffer, never from the read-ahead block: for the
  // record the editor shows and the record a change is merged into, which another program may
  // have written a moment ago. Leaves the position behind n. False when n is not a record of
  // the file or the read fails (the errno in LastError).
  bool ReadFromDisk(std::int32_t n, std::uint8_t* buffer);
  // True when the path now names another file than the one open (another program replaced it).
  bool Replaced() { return file_ != nullptr && !file_->IsNamedBy(path_); }
  // Forgets the read-ahead block and the length, for a reader that must see what other
  // programs wrote since.
  void Forget();
  // An exclusive advisory lock on count records from first (count 0: first and all behind it,
  // however far the file grows), waiting at most waitMs; 0, EWOULDBLOCK while another holds
  // any of them, or an errno. Locks do not nest: an Unlock lets go of its records whoever
  // locked them.
  int Lock(std::int32_t first, std::int32_t count, int waitMs);
  void Unlock(std::int32_t first, std::int32_t count);
  // Writes the buffer at the position, extending the file at the end, and advances. Fatal.
  void Write(const std::uint8_t* buffer);
  // As Write, but reports a failure as false (the errno in LastError) and does not advance.
  bool TryWrite(const std::uint8_t* buffer);
  // Makes what was written durable. Fatal.
  void Sync();
  // Closes the file; 0, or the errno of a close that failed (a write the file system could
  // not complete). Closed either way.
  int Close();

  int LastError() const { return lastError_; }

 private:
  // Forgets the read-ahead block and the length once a command processor has run: what ran
  // there may have changed or extended the file.
  void ForgetIfChangedOutside();
  std::uint64_t OffsetOf(std::int32_t n) const { return static_cast<std::uint64_t>(n) * recordSize_; }

  host::FileSystem& fs_;
  std::unique_ptr<host::File> file_;
  std::string path_;
  std::size_t recordSize_ = 1;
  std::int32_t position_ = 0;
  int lastError_ = 0;
  // Read-ahead block: bytes of the file from blockStart_.
  std::vector<std::uint8_t> block_;
  std::uint64_t blockStart_ = 0;
  std::int64_t knownSize_ = -1;  // cached length, kept up to date by our own writes
  FileAccess access_ = FileAccess::ReadWrite;
  std::uint64_t shellRuns_ = 0;  // host::CommandProcessorRuns when the block and length were taken
};

}  // namespace tb
