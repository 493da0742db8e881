#include "core/record_merge.h"

#include <algorithm>
#include <cstring>

namespace tb {
namespace {

namespace o = user_offsets;

constexpr MergeField kUserFields[] = {
    {o::kUserName, 31, MergeUnit::Whole},        {o::kCityState, 31, MergeUnit::Whole},
    {o::kPassword, 15, MergeUnit::Whole},        {o::kLastTimeOn, 15, MergeUnit::Whole},
    {o::kPhoneNumber, 13, MergeUnit::Whole},     {o::kBirthDate, 9, MergeUnit::Whole},
    {o::kSecurityLevel, 2, MergeUnit::Whole},    {o::kUploads, 4, MergeUnit::Whole},
    {o::kDownloads, 4, MergeUnit::Whole},        {o::kKUploaded, 4, MergeUnit::Whole},
    {o::kKDownloaded, 4, MergeUnit::Whole},      {o::kTimesOn, 2, MergeUnit::Whole},
    {o::kTimeLeft, 2, MergeUnit::Whole},         {o::kMsgConference, 2, MergeUnit::Whole},
    {o::kLastFileArea, 2, MergeUnit::Whole},     {o::kDefaultProtocol, 2, MergeUnit::Whole},
    {o::kOptionFlags, 1, MergeUnit::Bits},       {o::kOriginalLogOn, 9, MergeUnit::Whole},
    {o::kSubscriptionDate, 4, MergeUnit::Whole}, {o::kReservedA, 108, MergeUnit::Bytes},
    {o::kReservedB, 1, MergeUnit::Bytes},        {o::kScrollBack, 1, MergeUnit::Whole},
    {o::kExpertMode, 1, MergeUnit::Whole},       {o::kLockedOut, 1, MergeUnit::Whole},
    {o::kDeleted, 1, MergeUnit::Whole},          {o::kLineLength, 1, MergeUnit::Whole},
    {o::kPageLength, 1, MergeUnit::Whole},       {o::kTimesOnToday, 1, MergeUnit::Whole},
    {o::kReservedC, 1, MergeUnit::Bytes},        {o::kDownloadsToday, 1, MergeUnit::Whole},
    {o::kAnsiColor, 1, MergeUnit::Whole},        {o::kReservedD, 2, MergeUnit::Bytes},
    {o::kBytesToday, 4, MergeUnit::Whole},       {o::kFileCheckDate, 9, MergeUnit::Whole},
    {o::kReservedE, 25, MergeUnit::Bytes},
};

// The fields lie in order, each where the one before ends, up to the record's end.
constexpr bool CoversRecordInOrder() {
  std::size_t at = 0;
  for (const MergeField& field : kUserFields) {
    if (field.offset != at) return false;
    at += field.size;
  }
  return at == kUserRecordSize;
}
static_assert(CoversRecordInOrder());

void MergeBytes(std::size_t from, std::size_t to, const std::uint8_t* shown, const std::uint8_t* edited,
                const std::uint8_t* onDisk, std::uint8_t* merged) {
  for (std::size_t i = from; i < to; ++i) merged[i] = edited[i] != shown[i] ? edited[i] : onDisk[i];
}

}  // namespace

std::span<const MergeField> UserRecordMergeFields() { return kUserFields; }

void MergeRecord(std::span<const MergeField> fields, std::size_t size, const std::uint8_t* shown,
                 const std::uint8_t* edited, const std::uint8_t* onDisk, std::uint8_t* merged) {
  // What no field names merges byte by byte; the fields then decide their own bytes.
  MergeBytes(0, size, shown, edited, onDisk, merged);
  for (const MergeField& field : fields) {
    if (field.offset >= size) continue;
    const std::size_t end = std::min(size, field.offset + field.size);
    switch (field.unit) {
      case MergeUnit::Bytes:
        break;
      case MergeUnit::Bits:
        for (std::size_t i = field.offset; i < end; ++i) {
          const auto changed = static_cast<std::uint8_t>(edited[i] ^ shown[i]);
          merged[i] = static_cast<std::uint8_t>((onDisk[i] & ~changed) | (edited[i] & changed));
        }
        break;
      case MergeUnit::Whole: {
        const bool changed = std::memcmp(edited + field.offset, shown + field.offset, end - field.offset) != 0;
        std::memcpy(merged + field.offset, (changed ? edited : onDisk) + field.offset, end - field.offset);
        break;
      }
    }
  }
}

UserRecordBytes MergeUserRecord(const UserRecordBytes& shown, const UserRecordBytes& edited,
                                const UserRecordBytes& onDisk) {
  UserRecordBytes merged;
  MergeRecord(UserRecordMergeFields(), kUserRecordSize, shown.data(), edited.data(), onDisk.data(),
              merged.data());
  return merged;
}

}  // namespace tb
