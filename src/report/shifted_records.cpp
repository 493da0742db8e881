#include "report/shifted_records.h"

#include <algorithm>
#include <cstdlib>

#include "core/conversions.h"
#include "core/user_record.h"
#include "report/record_dates.h"

namespace tb {
namespace {

// Records behind the first bad one that are tried at each shift: enough to tell a shift from
// chance, few enough that all 628 shifts cost nothing beside the pass over the file.
constexpr std::int32_t kTriedRecords = 64;

constexpr std::int64_t kRecordBytes = static_cast<std::int64_t>(kUserRecordSize);

// Nine in ten.
bool NearlyAll(std::int64_t part, std::int64_t whole) { return whole > 0 && part * 10 >= whole * 9; }

std::string BytesText(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

bool LooksLikeUserRecord(const std::uint8_t* record) {
  for (const UserField& field : kUserTextFields) {
    if (record[field.offset] > TextWidth(field)) return false;
  }
  const int dates = (ParseRecordDateTime(StringAt(record, user_field::kLastTimeOn)) ? 1 : 0) +
                    (ParseRecordDate(StringAt(record, user_field::kOriginalLogOn)) ? 1 : 0) +
                    (ParseRecordDate(StringAt(record, user_field::kFileCheckDate)) ? 1 : 0);
  return LooksLikeUserRecord(true, dates);
}

std::optional<std::int32_t> StartOfBadTail(const std::vector<std::uint8_t>& looksLikeRecord) {
  std::optional<std::int32_t> start;
  std::int64_t bad = 0;
  const auto count = static_cast<std::int64_t>(looksLikeRecord.size());
  for (std::int64_t n = count - 1; n >= 0; --n) {
    if (looksLikeRecord[static_cast<std::size_t>(n)] != 0) continue;
    ++bad;
    if (NearlyAll(bad, count - n)) start = static_cast<std::int32_t>(n);
  }
  return start;
}

bool FindRecordShift(OpenedFile& users, std::int32_t firstRecord, std::optional<RecordShift>& shift,
                     std::string& error) {
  shift.reset();
  const std::int64_t count = users.size / kRecordBytes;
  // The bad record itself may hold the lost byte: the ones behind it tell the shift, unless
  // it is the last.
  const std::int64_t from = firstRecord + 1 < count ? firstRecord + 1 : firstRecord;
  const std::int64_t to = std::min<std::int64_t>(count, from + kTriedRecords);
  if (from >= to) return true;
  // The bytes of the tried records and of one record either side, to be read at any shift.
  const std::int64_t windowStart = std::max<std::int64_t>(0, (from - 1) * kRecordBytes);
  const std::int64_t windowEnd = std::min<std::int64_t>(users.size, (to + 1) * kRecordBytes);
  std::vector<std::uint8_t> window(static_cast<std::size_t>(windowEnd - windowStart));
  if (!ReadWhole(users, static_cast<std::uint64_t>(windowStart), window.data(), window.size(), error)) return false;

  std::int64_t best = 0;
  // The smallest shifts first: of two that do as well, the smaller is the likelier.
  for (std::int32_t size = 1; size < static_cast<std::int32_t>(kUserRecordSize); ++size) {
    for (const std::int32_t bytes : {-size, size}) {
      std::int64_t whole = 0;
      for (std::int64_t n = from; n < to; ++n) {
        const std::int64_t at = n * kRecordBytes + bytes - windowStart;
        if (at < 0 || at + kRecordBytes > static_cast<std::int64_t>(window.size())) continue;
        if (LooksLikeUserRecord(&window[static_cast<std::size_t>(at)])) ++whole;
      }
      if (whole > best && NearlyAll(whole, to - from)) {
        best = whole;
        shift = RecordShift{firstRecord, bytes};
      }
    }
  }
  return true;
}

std::string RecordShiftText(const OpenedFile& users, const RecordShift& shift) {
  const std::int64_t count = users.size / kRecordBytes;
  const std::int64_t rest = users.size % kRecordBytes;
  std::string text = users.name;
  if (rest != 0) {
    text += " is " + BytesText(rest) + " longer than " + std::to_string(count) + " records:";
  } else {
    text += ":";
  }
  text += " the records from about " + NumberText(shift.firstRecord + 1) + " on look shifted (" +
          BytesText(std::abs(shift.bytes)) + (shift.bytes < 0 ? " missing" : " too many") + " before them)";
  return text;
}

}  // namespace tb
