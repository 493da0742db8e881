/*
 * Hands out the records of an old file by user name, each at most once. Load reads only the names
 * into memory and sorts an index over them; Take picks a record number and reads its bytes from
 * the file then. The two share taken_, which marks what is gone, and resumeAt_, which spares a
 * name with many records a fresh scan on every call.
 */
#include "core/kept_last_messages.h"

#include <algorithm>
#include <cerrno>

#include "core/user_record.h"

namespace tb {
namespace {

constexpr std::size_t kRecordsPerRead = 1024;

}  // namespace

int KeptLastMessages::Load(host::File& old) {
  // Cleared first and set only at the very end, so after a failed Load every Take returns false
  // with error 0.
  old_ = nullptr;
  names_.clear();
  const std::int64_t size = old.Size();
  if (size < 0) return static_cast<int>(-size);
  // The division drops a tail shorter than one record.
  const auto count = static_cast<std::size_t>(size) / kLastMessageRecordSize;
  names_.reserve(count);
  std::vector<std::uint8_t> block(kRecordsPerRead * kLastMessageRecordSize);
  while (names_.size() < count) {
    // With 2500 records the reads take 1024, 1024 and 452.
    const std::size_t want = std::min(kRecordsPerRead, count - names_.size());
    const std::int64_t got = old.ReadAt(names_.size() * kLastMessageRecordSize, block.data(),
                                        want * kLastMessageRecordSize);
    if (got != static_cast<std::int64_t>(want * kLastMessageRecordSize)) {
      names_.clear();
      return got < 0 ? static_cast<int>(-got) : EIO;
    }
    for (std::size_t i = 0; i < want; ++i) {
      names_.push_back(DecodeLastMessageRecord(&block[i * kLastMessageRecordSize]).userName.Text());
    }
  }
  byName_.resize(count);
  for (std::size_t i = 0; i < count; ++i) byName_[i] = static_cast<std::int32_t>(i);
  std::sort(byName_.begin(), byName_.end(), [&](std::int32_t a, std::int32_t b) {
    // Equal names fall back to the record number, so the search by name meets the lowest number
    // first.
    return names_[a] != names_[b] ? names_[a] < names_[b] : a < b;
  });
  resumeAt_.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) resumeAt_[i] = static_cast<std::int32_t>(i);
  taken_.assign(count, false);
  old_ = &old;
  return 0;
}

// Does not check index; the caller must have it within the loaded records.
bool KeptLastMessages::Free(std::int32_t index, std::string_view name) const {
  return !taken_[index] && names_[index] == name;
}

bool KeptLastMessages::Take(std::int32_t n, std::string_view name, std::uint8_t* record, int& error) {
  error = 0;
  if (old_ == nullptr) return false;
  const auto count = static_cast<std::int32_t>(names_.size());
  std::int32_t index = -1;
  if (n >= 0 && n < count && Free(n, name)) {
    index = n;
  } else {
    // The first of the name in the order, and from where its search went on last time: the
    // records of a name before that are all taken.
    const auto first = std::lower_bound(byName_.begin(), byName_.end(), name,
                                        [&](std::int32_t i, std::string_view key) { return names_[i] < key; });
    if (first == byName_.end() || names_[*first] != name) return false;
    const auto start = static_cast<std::size_t>(first - byName_.begin());
    // Say records 1 to 3 hold X and sort to positions 1 to 3, and user 2 took record 2 by number.
    // User 7 named X gets record 1; user 8 resumes at 1, steps over 1 and 2, and gets 3. A further
    // X runs off the end and gets none.
    std::size_t at = static_cast<std::size_t>(resumeAt_[start]);
    while (at < byName_.size() && names_[byName_[at]] == name && taken_[byName_[at]]) ++at;
    resumeAt_[start] = static_cast<std::int32_t>(at);
    if (at == byName_.size() || names_[byName_[at]] != name) return false;
    index = byName_[at];
  }
  const std::int64_t got = old_->ReadAt(static_cast<std::uint64_t>(index) * kLastMessageRecordSize, record,
                                        kLastMessageRecordSize);
  if (got != static_cast<std::int64_t>(kLastMessageRecordSize)) {
    error = got < 0 ? static_cast<int>(-got) : EIO;
    return false;
  }
  // Marked only after a whole read, so a failed one does not use up the record.
  taken_[index] = true;
  return true;
}

}  // namespace tb
