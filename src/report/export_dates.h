#pragma once
// The export's ISO 8601 texts for the dates of the records, written straight
// where the export's text goes: whether a stored MM-DD-YY (also the date part
// of the last call's MM-DD-YY HH:MM) or a packed subscription names a calendar
// day is a few comparisons, and the ISO text is then the stored digits in
// another order. All inline: the export asks five times a record, and a date
// made first in a buffer of its own and copied from there costs the processor
// a stall on every copy.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/user_record_fields.h"
#include "host/clock.h"
#include "report/record_dates.h"

namespace tb {

static_assert(std::endian::native == std::endian::little, "dates are read eight bytes at a time, the first the lowest");

// How a stored date text is read.
enum class StoredDateForm {
  kDate,       // MM-DD-YY
  kDateTime,   // MM-DD-YY HH:MM
  kBirthDate,  // MM-DD-YY, put before today
};

// What a packed subscription date-time holds.
enum class SubscriptionKind {
  kNone,    // at or below the value that means none
  kOdd,     // a value that names no moment (month 13, 25:00, ...)
  kMoment,  // a valid moment
};

class ExportDates {
 public:
  explicit ExportDates(const host::CalendarDate& today)
      : today_(today.year * 10000 + today.month * 100 + today.day) {}

  // The ISO form of a stored date text written at out: YYYY-MM-DD, and THH:MM
  // for kDateTime; its end, or nullptr when the text names no valid moment.
  // Reads 16 bytes at stored.data() (a text of the record, read through its
  // window) and writes up to 18 at out whatever it returns. The text is looked
  // at eight bytes at a time: its digits and separators checked, its numbers
  // taken and its digits reordered each in a few operations on the whole.
  template <StoredDateForm kForm>
  char* WriteIso(char* out, std::string_view stored) const {
    const char* s = stored.data();
    if (stored.size() != (kForm == StoredDateForm::kDateTime ? 14 : 8)) return nullptr;
    // MM-DD-YY: bytes 0, 1, 3, 4, 6 and 7 digits, 2 and 5 dashes.
    const std::uint64_t x = Load8(s);
    if ((x & 0xF0F0FFF0F0FFF0F0u) != 0x30302D30302D3030u ||
        ((x + 0x0606000606000606u) & 0xF0F000F0F000F0F0u) != 0x3030003030003030u) {
      return nullptr;
    }
    // Each pair's value in its first byte: ten times the first digit and the second.
    const std::uint64_t digits = (x - 0x3030003030003030u) & 0x0F0F000F0F000F0Fu;
    const std::uint64_t pairs = digits * 10 + (digits >> 8);
    const int month = static_cast<int>(pairs & 0xFF);
    const int day = static_cast<int>((pairs >> 24) & 0xFF);
    const int yy = static_cast<int>((pairs >> 48) & 0xFF);
    int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    if (!IsCalendarDay(year, month, day)) return nullptr;
    // A birth date lies in the past: one the year rule puts after today is of
    // the century before, where that century has the day (1900 has no 02-29).
    if (kForm == StoredDateForm::kBirthDate && year * 10000 + month * 100 + day > today_ &&
        IsCalendarDay(year - 100, month, day)) {
      year -= 100;
    }
    // YY-MM-DD from MM-DD-YY: the dashes stand where they stood.
    const std::uint64_t iso = (x >> 48) | (x & 0x0000FF0000FF0000u) | ((x & 0xFFFFu) << 24) |
                              ((x & 0x000000FFFF000000u) << 24);
    std::memcpy(out, kDigitPairs + 2 * (year / 100), 2);
    Store8(out + 2, iso);
    if constexpr (kForm != StoredDateForm::kDateTime) {
      return out + 10;
    } else {
      // " HH:MM" at byte 8, written as "THH:MM".
      const std::uint64_t t = Load8(s + 8);
      if ((t & 0x0000F0F0FFF0F0FFu) != 0x000030303A303020u ||
          ((t + 0x0000060600060600u) & 0x0000F0F000F0F000u) != 0x0000303000303000u) {
        return nullptr;
      }
      const std::uint64_t timeDigits = (t - 0x0000303000303000u) & 0x00000F0F000F0F00u;
      const std::uint64_t timePairs = timeDigits * 10 + (timeDigits >> 8);
      if (((timePairs >> 8) & 0xFF) > 23 || ((timePairs >> 32) & 0xFF) > 59) return nullptr;
      Store8(out + 10, (t & ~std::uint64_t{0xFF}) | 'T');
      return out + 16;
    }
  }

  static SubscriptionKind KindOf(std::int32_t packed) {
    if (packed <= kNoSubscriptionLimit) return SubscriptionKind::kNone;
    const auto bits = static_cast<std::uint32_t>(packed);
    const bool moment = IsCalendarDay(1980 + static_cast<int>(bits >> 25), static_cast<int>((bits >> 21) & 0x0F),
                                      static_cast<int>((bits >> 16) & 0x1F)) &&
                        ((bits >> 11) & 0x1F) <= 23 && ((bits >> 5) & 0x3F) <= 59 && (bits & 0x1F) <= 29;
    return moment ? SubscriptionKind::kMoment : SubscriptionKind::kOdd;
  }
  // A valid moment (KindOf kMoment) as MM-DD-YY HH:MM (14 bytes at out), and
  // as YYYY-MM-DDTHH:MM (16 bytes); the end of the text.
  static char* WriteMomentText(char* out, std::int32_t packed) {
    const RecordDateTime m = MomentOf(packed);
    Pair(out, m.month);
    out[2] = '-';
    Pair(out + 3, m.day);
    out[5] = '-';
    Pair(out + 6, m.year % 100);
    out[8] = ' ';
    Pair(out + 9, m.hour);
    out[11] = ':';
    Pair(out + 12, m.minute);
    return out + 14;
  }
  static char* WriteMomentIso(char* out, std::int32_t packed) {
    return out + WriteIsoDate(out, MomentOf(packed), true);
  }

 private:
  static RecordDateTime MomentOf(std::int32_t packed) {
    const auto bits = static_cast<std::uint32_t>(packed);
    const auto field = [&](int shift, std::uint32_t mask) { return static_cast<int>((bits >> shift) & mask); };
    return {1980 + field(25, 0x7F), field(21, 0x0F), field(16, 0x1F), field(11, 0x1F), field(5, 0x3F)};
  }
  static void Pair(char* at, int value) { std::memcpy(at, kDigitPairs + 2 * value, 2); }
  // Eight bytes of text as one number, the first byte the lowest, and back.
  static std::uint64_t Load8(const char* text) {
    std::uint64_t x;
    std::memcpy(&x, text, 8);
    return x;
  }
  static void Store8(char* at, std::uint64_t x) { std::memcpy(at, &x, 8); }

  // Today as YYYYMMDD.
  int today_;
};

}  // namespace tb
