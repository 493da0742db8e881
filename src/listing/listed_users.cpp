#include "listing/listed_users.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/program.h"
#include "core/program_end.h"
#include "listing/abort_poll.h"
#include "listing/listing_entry.h"

namespace tb {

namespace {

// About 640 KB a read.
constexpr std::int32_t kUserRecordsPerRead = 2048;

}  // namespace

ListedUsers::ListedUsers(Program& p, const std::vector<std::int32_t>& order, AbortPoll& poll, std::size_t segmentBytes)
    : p_(p), order_(order), poll_(poll), records_(p.userFile.Count()) {
  const std::size_t n = order.size();
  const std::size_t perSegment = std::max<std::size_t>(1, segmentBytes / kListedRecordBytes);
  // Segments of equal size: a file just over one segment is not read a second time for a few.
  const std::size_t segments = n == 0 ? 1 : (n + perSegment - 1) / perSegment;
  segmentSize_ = n == 0 ? 0 : (n + segments - 1) / segments;
  place_.assign(static_cast<std::size_t>(records_), -1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t index = order[i];
    if (index >= 0 && index < records_) place_[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(i);
  }
  bytes_.reset(new std::uint8_t[segmentSize_ * kListedRecordBytes]);
  block_.resize(static_cast<std::size_t>(kUserRecordsPerRead) * kUserRecordSize);
}

const std::uint8_t* ListedUsers::At(std::size_t i) {
  if ((i < segmentStart_ || i >= segmentEnd_) && !LoadSegment(i)) return nullptr;
  const std::int32_t index = order_[i];
  // TBUSERS.PTR naming a record the user file does not have: as a read past its end.
  if (index < 0 || index >= records_) FailOnFile(p_.userFile.Path(), EIO);
  return &bytes_[(i - segmentStart_) * kListedRecordBytes];
}

bool ListedUsers::LoadSegment(std::size_t from) {
  segmentStart_ = from;
  segmentEnd_ = std::min(order_.size(), from + segmentSize_);
  // Only the stretch of the file that holds the segment's records is read.
  std::int32_t first = records_;
  std::int32_t last = -1;
  for (std::size_t i = segmentStart_; i < segmentEnd_; ++i) {
    const std::int32_t index = order_[i];
    if (index < 0 || index >= records_) continue;
    first = std::min(first, index);
    last = std::max(last, index);
  }
  const auto begin = static_cast<std::int32_t>(segmentStart_);
  const auto end = static_cast<std::int32_t>(segmentEnd_);
  p_.userFile.Seek(first);
  for (std::int32_t r = first; r <= last;) {
    if (poll_.Stopped()) return false;
    const std::int32_t got = p_.userFile.ReadRecords(block_.data(), std::min(kUserRecordsPerRead, last + 1 - r));
    if (got < 0) FailOnFile(p_.userFile.Path(), p_.userFile.LastError());
    if (got == 0) FailOnFile(p_.userFile.Path(), EIO);  // the file was cut short meanwhile
    for (std::int32_t k = 0; k < got; ++k) {
      const std::int32_t place = place_[static_cast<std::size_t>(r + k)];
      if (place < begin || place >= end) continue;
      std::memcpy(&bytes_[static_cast<std::size_t>(place - begin) * kListedRecordBytes],
                  &block_[static_cast<std::size_t>(k) * kUserRecordSize], kListedRecordBytes);
    }
    r += got;
  }
  return true;
}

}  // namespace tb
