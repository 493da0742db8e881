#pragma once
// The export's ISO 8601 texts for the dates of the records, written straight
// where the export's text goes: whether a stored MM-DD-YY (also the date part
// of the last call's MM-DD-YY HH:MM) or a packed subscription names a calendar
// day is a few comparisons, and the ISO text is then the stored digits in
// another order. All inline: the export asks five times a record, and a date
// made first in a buffer of its own and copied from there costs the processor
// a stall on every copy.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/user_record_fields.h"
#include "host/clock.h"
#include "report/record_dates.h"

namespace tb {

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
  // Writes up to 16 bytes at out whatever it returns.
  template <StoredDateForm kForm>
  char* WriteIso(char* out, std::string_view stored) const {
    const char* s = stored.data();
    if constexpr (kForm == StoredDateForm::kDateTime) {
      if (stored.size() != 14 || s[8] != ' ' || s[11] != ':') return nullptr;
    } else {
      if (stored.size() != 8) return nullptr;
    }
    if (s[2] != '-' || s[5] != '-') return nullptr;
    const int month = TwoDigits(s);
    const int day = TwoDigits(s + 3);
    const int yy = TwoDigits(s + 6);
    if ((month | day | yy) < 0) return nullptr;
    int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    if (!IsCalendarDay(year, month, day)) return nullptr;
    // A birth date lies in the past: one the year rule puts after today is of
    // the century before, where that century has the day (1900 has no 02-29).
    if (kForm == StoredDateForm::kBirthDate && year * 10000 + month * 100 + day > today_ &&
        IsCalendarDay(year - 100, month, day)) {
      year -= 100;
    }
    const char* century = kDigitPairs + 2 * (year / 100);
    const char date[] = {century[0], century[1], s[6], s[7], '-', s[0], s[1], '-', s[3], s[4]};
    std::memcpy(out, date, sizeof date);
    if constexpr (kForm != StoredDateForm::kDateTime) {
      return out + 10;
    } else {
      const int hour = TwoDigits(s + 9);
      const int minute = TwoDigits(s + 12);
      if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return nullptr;
      const char time[] = {'T', s[9], s[10], ':', s[12], s[13]};
      std::memcpy(out + 10, time, sizeof time);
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
  // Two decimal digits at text, or -1.
  static int TwoDigits(const char* text) {
    const unsigned a = static_cast<unsigned char>(text[0]) - '0';
    const unsigned b = static_cast<unsigned char>(text[1]) - '0';
    return a <= 9 && b <= 9 ? static_cast<int>(a * 10 + b) : -1;
  }

  // Today as YYYYMMDD.
  int today_;
};

}  // namespace tb
