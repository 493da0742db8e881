/*
 * Reads and writes fixed-size records through a host file, finding a record by multiplying its
 * number with the record size. Open or Create has to succeed first, and both start with Close, so
 * nothing cached from an earlier file lives on. Reads and writes at the position share a cached
 * length and a read-ahead block, and a write patches both. The Try methods leave an errno in
 * lastError_, which Read and Write turn into a fatal error.
 */
#include "core/record_file.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/program_end.h"
#include "host/shell.h"

namespace tb {
namespace {

// Whole-file scans read this much at a time; a block always holds whole records.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

}  // namespace

int RecordFile::Open(const std::string& path, std::size_t recordSize, FileAccess access) {
  Close();
  path_ = path;
  // Count and the reads divide by the record size, so 0 becomes 1.
  recordSize_ = recordSize == 0 ? 1 : recordSize;
  access_ = access;
  int error = 0;
  file_ = fs_.Open(path, access == FileAccess::ReadOnly ? host::OpenMode::ReadOnly : host::OpenMode::ReadWrite, error);
  // Since 0 means success, a missing file object without an errno is reported as EIO.
  if (!file_) return error != 0 ? error : EIO;
  position_ = 0;
  // Only command processor runs after this point make the cache stale.
  shellRuns_ = host::CommandProcessorRuns();
  return 0;
}

int RecordFile::Create(const std::string& path, std::size_t recordSize, bool privateFile) {
  Close();
  path_ = path;
  recordSize_ = recordSize == 0 ? 1 : recordSize;
  int error = 0;
  access_ = FileAccess::ReadWrite;
  file_ = fs_.Open(path, host::OpenMode::Create, error, privateFile);
  if (!file_) return error != 0 ? error : EIO;
  position_ = 0;
  knownSize_ = 0;
  shellRuns_ = host::CommandProcessorRuns();
  return 0;
}

void RecordFile::ForgetIfChangedOutside() {
  const std::uint64_t runs = host::CommandProcessorRuns();
  if (runs == shellRuns_) return;
  shellRuns_ = runs;
  Forget();
}

// The position stays, so the next TryRead refills the block from there.
void RecordFile::Forget() {
  block_.clear();
  blockStart_ = 0;
  knownSize_ = -1;
}

std::int32_t RecordFile::Count() {
  if (!file_) FailOnFile(path_, EBADF);
  ForgetIfChangedOutside();
  if (knownSize_ < 0) {
    std::int64_t size = file_->Size();
    if (size < 0) FailOnFile(path_, static_cast<int>(-size));
    knownSize_ = size;
  }
  // Division drops a partial tail: 1000 bytes at 315 a record count as 3. The result is capped to
  // fit 32 bits.
  std::int64_t count = knownSize_ / static_cast<std::int64_t>(recordSize_);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

void RecordFile::Read(std::uint8_t* buffer) {
  if (!TryRead(buffer)) FailOnFile(path_, lastError_);
}

bool RecordFile::TryRead(std::uint8_t* buffer) {
  if (!file_) {
    lastError_ = EBADF;
    return false;
  }
  // A record that is not wholly in the file is never read: the bytes behind the last whole
  // record are no record at all.
  if (position_ < 0 || position_ >= Count()) {
    lastError_ = EIO;
    return false;
  }
  const std::uint64_t offset = static_cast<std::uint64_t>(position_) * recordSize_;
  // The block serves a record only when it holds all of it; otherwise it is refilled starting at
  // this very record, so stepping backwards out of it costs a new read.
  if (offset < blockStart_ || offset + recordSize_ > blockStart_ + block_.size()) {
    // Rounded down to whole records: at 315 bytes, 208 records or 65520 bytes. A record larger
    // than the read-ahead size still gets a block of one.
    std::size_t want = std::max<std::size_t>(1, kReadAheadBytes / recordSize_) * recordSize_;
    block_.resize(want);
    std::int64_t got = file_->ReadAt(offset, block_.data(), want);
    if (got < 0) {
      block_.clear();
      lastError_ = static_cast<int>(-got);
      return false;
    }
    block_.resize(static_cast<std::size_t>(got));
    blockStart_ = offset;
    if (block_.size() < recordSize_) {
      // The file is shorter than it was said to be.
      block_.clear();
      // An unknown length makes the next Count ask the file again.
      knownSize_ = -1;
      lastError_ = EIO;
      return false;
    }
  }
  std::memcpy(buffer, block_.data() + (offset - blockStart_), recordSize_);
  ++position_;
  lastError_ = 0;
  return true;
}

bool RecordFile::ReadFromDisk(std::int32_t n, std::uint8_t* buffer) {
  if (!file_) {
    lastError_ = EBADF;
    return false;
  }
  // Count may answer from the cached length, so a record another program has appended is refused
  // until Forget.
  if (n < 0 || n >= Count()) {
    lastError_ = EIO;
    return false;
  }
  const std::int64_t got = file_->ReadAt(OffsetOf(n), buffer, recordSize_);
  if (got < 0 || static_cast<std::size_t>(got) < recordSize_) {
    // After a short read the buffer may hold part of a record, and the cached length is no longer
    // believed.
    knownSize_ = -1;
    lastError_ = got < 0 ? static_cast<int>(-got) : EIO;
    return false;
  }
  position_ = n + 1;
  lastError_ = 0;
  return true;
}

int RecordFile::Lock(std::int32_t first, std::int32_t count, int waitMs) {
  if (!file_) return EBADF;
  if (first < 0 || count < 0) return EINVAL;
  // Records become a byte range: first 2 and count 3 at 315 bytes lock 945 bytes from 630. A count
  // of 0 is passed on as length 0.
  return file_->Lock(OffsetOf(first), OffsetOf(count), waitMs);
}

void RecordFile::Unlock(std::int32_t first, std::int32_t count) {
  if (file_ && first >= 0 && count >= 0) file_->Unlock(OffsetOf(first), OffsetOf(count));
}

std::int32_t RecordFile::ReadRecords(std::uint8_t* buffer, std::int32_t maxRecords) {
  if (!file_) {
    lastError_ = EBADF;
    return -1;
  }
  if (position_ < 0) {
    lastError_ = EINVAL;
    return -1;
  }
  // With 10 records, position 8 and room for 5, this gives 2. A position behind the end gives 0,
  // not a negative number.
  const std::int32_t wanted = std::min(maxRecords, std::max<std::int32_t>(0, Count() - position_));
  if (wanted <= 0) return 0;
  const std::uint64_t offset = static_cast<std::uint64_t>(position_) * recordSize_;
  const std::int64_t got = file_->ReadAt(offset, buffer, static_cast<std::size_t>(wanted) * recordSize_);
  if (got < 0) {
    lastError_ = static_cast<int>(-got);
    return -1;
  }
  // Bytes of a record cut off at the end are not counted, and the position does not pass them.
  const auto whole = static_cast<std::int32_t>(static_cast<std::uint64_t>(got) / recordSize_);
  if (whole == 0) {
    // The file is shorter than it was said to be.
    knownSize_ = -1;
    lastError_ = EIO;
    return -1;
  }
  position_ += whole;
  lastError_ = 0;
  return whole;
}

void RecordFile::Write(const std::uint8_t* buffer) {
  if (!TryWrite(buffer)) FailOnFile(path_, lastError_);
}

bool RecordFile::TryWrite(const std::uint8_t* buffer) {
  // The position is not held against Count, as a write at Count is how a record is appended.
  if (!file_ || position_ < 0) {
    lastError_ = !file_ ? EBADF : EINVAL;
    return false;
  }
  ForgetIfChangedOutside();
  const std::uint64_t offset = static_cast<std::uint64_t>(position_) * recordSize_;
  // Must be taken before the write, to know where to cut if it fails. If Size fails too, the value
  // is negative and nothing is cut.
  const std::int64_t sizeBefore = knownSize_ >= 0 ? knownSize_ : file_->Size();
  // One write of the whole record, so what the editor shows is what the file holds.
  int error = file_->WriteAt(offset, buffer, recordSize_);
  if (error != 0) {
    // A record appended in part is taken back: the file ends as it did before.
    if (sizeBefore >= 0 && offset >= static_cast<std::uint64_t>(sizeBefore)) {
      (void)file_->Truncate(static_cast<std::uint64_t>(sizeBefore));
    }
    lastError_ = error;
    // How much of the record reached the file is unknown, so neither block nor length can be kept.
    block_.clear();
    knownSize_ = -1;
    return false;
  }
  // Keep the read-ahead block true to the file.
  const std::uint64_t end = offset + recordSize_;
  const std::uint64_t blockEnd = blockStart_ + block_.size();
  // Only the overlap is copied: with a block from byte 630, a 315-byte record written at 945 lands
  // at block byte 315.
  if (!block_.empty() && offset < blockEnd && end > blockStart_) {
    const std::uint64_t from = std::max(offset, blockStart_);
    const std::uint64_t to = std::min(end, blockEnd);
    std::memcpy(block_.data() + (from - blockStart_), buffer + (from - offset), to - from);
  }
  // Overwriting a record leaves the length alone, and an unknown length stays unknown.
  if (knownSize_ >= 0 && static_cast<std::int64_t>(end) > knownSize_) {
    knownSize_ = static_cast<std::int64_t>(end);
  }
  ++position_;
  lastError_ = 0;
  return true;
}

void RecordFile::Sync() {
  if (!file_) FailOnFile(path_, EBADF);
  int error = file_->Sync();
  if (error != 0) {
    lastError_ = error;
    FailOnFile(path_, error);
  }
}

// The error is taken before the file object goes. path_ stays, so a later fatal error can still
// name the file.
int RecordFile::Close() {
  const int error = file_ ? file_->Close() : 0;
  file_.reset();
  block_.clear();
  block_.shrink_to_fit();
  blockStart_ = 0;
  knownSize_ = -1;
  position_ = 0;
  return error;
}

}  // namespace tb
