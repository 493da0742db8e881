#pragma once
// The export's ISO 8601 texts for the dates of the records, written straight
// where the export's text goes: whether a stored MM-DD-YY (also the date part
// of the last call's MM-DD-YY HH:MM) or a packed subscription names a calendar
// day is a look-up of the month's days, and the ISO text is then the stored
// digits in another order. All inline: the export asks five times a record,
// and a date made first in a buffer of its own and copied from there costs the
// processor a stall on every copy.
#include <array>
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

// A packed subscription taken apart once: the fields of a moment (the year
// counted from 1980) when kind is kMoment.
struct SubscriptionMoment {
  SubscriptionKind kind = SubscriptionKind::kNone;
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
};

namespace export_date_detail {

// The days a month has, by (month << 2) | (year % 4) for a month of 0 to 127
// (0 for a number that is no month): a year divisible by four is a leap year,
// as every one from 1901 to 2099 is (the dates read here are of 1980 to 2079).
constexpr std::array<std::uint8_t, 512> MakeMonthDays() {
  std::array<std::uint8_t, 512> days{};
  for (int month = 1; month <= 12; ++month) {
    for (int yearMod4 = 0; yearMod4 < 4; ++yearMod4) {
      // A year of that remainder in 2001-2004, where every fourth is a leap year.
      const int year = 2004 - ((4 - yearMod4) % 4);
      std::uint8_t last = 28;
      while (IsCalendarDay(year, month, last + 1)) ++last;
      days[static_cast<std::size_t>(month << 2 | yearMod4)] = last;
    }
  }
  return days;
}
inline constexpr std::array<std::uint8_t, 512> kMonthDays = MakeMonthDays();

// Whether the calendar has the day in a year of that remainder (a month and a
// day of 0 to 127): day 0 wraps to the largest number and is above every month's.
inline bool HasDay(unsigned month, unsigned day, unsigned yearMod4) {
  return day - 1 < kMonthDays[(month & 127) << 2 | yearMod4];
}

// The century's two digits by the two-digit year: "19" for 80-99, "20" for
// 00-79, the first digit the lowest byte.
constexpr std::uint16_t CenturyDigits(int century) {
  return static_cast<std::uint16_t>(('0' + century / 10) | ('0' + century % 10) << 8);
}
constexpr std::array<std::uint16_t, 100> MakeCenturies() {
  std::array<std::uint16_t, 100> centuries{};
  for (int yy = 0; yy < 100; ++yy) centuries[static_cast<std::size_t>(yy)] = CenturyDigits(yy >= 80 ? 19 : 20);
  return centuries;
}
inline constexpr std::array<std::uint16_t, 100> kCenturies = MakeCenturies();

// 1980 to 2043, the years of a packed date that is a moment, as their four digits.
constexpr std::array<std::array<char, 4>, 64> MakeYears() {
  std::array<std::array<char, 4>, 64> years{};
  for (std::size_t y = 0; y < years.size(); ++y) {
    int year = 1980 + static_cast<int>(y);
    for (int i = 3; i >= 0; --i, year /= 10) years[y][static_cast<std::size_t>(i)] = static_cast<char>('0' + year % 10);
  }
  return years;
}
inline constexpr std::array<std::array<char, 4>, 64> kYears = MakeYears();

}  // namespace export_date_detail

class ExportDates {
 public:
  explicit ExportDates(const host::CalendarDate& today) : today_(DayKey(today.year - 1980, today.month, today.day)) {
    // A birth year before today's keeps its century, one after it takes the century before;
    // today's year (and 00, whose 02-29 1900 lacks, when 2000 is after today) is decided day by day.
    for (int yy = 0; yy < 100; ++yy) {
      const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
      std::uint16_t& century = birthCenturies_[static_cast<std::size_t>(yy)];
      if (year < today.year) {
        century = export_date_detail::CenturyDigits(year / 100);
      } else if (year > today.year && yy != 0) {
        century = export_date_detail::CenturyDigits(year / 100 - 1);
      } else {
        century = 0;
      }
    }
  }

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
    // MM-DD-YY: bytes 0, 1, 3, 4, 6 and 7 digits, 2 and 5 dashes. Each byte
    // less what it should be, and then a digit is 0 to 9 and a dash 0; above
    // that, adding 118 (127 at a dash) sets its top bit.
    const std::uint64_t x = Load8(s);
    const std::uint64_t d = x ^ 0x30302D30302D3030u;
    if (((d + 0x76767F76767F7676u) | d) & 0x8080808080808080u) return nullptr;
    // Each pair's value in its first byte: ten times the first digit and the second.
    const std::uint64_t pairs = d * 10 + (d >> 8);
    const auto month = static_cast<unsigned>(pairs & 0xFF);
    const auto day = static_cast<unsigned>((pairs >> 24) & 0xFF);
    const auto yy = static_cast<unsigned>(pairs >> 48) & 0xFF;
    // 80-99 are 1980-1999, 00-79 2000-2079: no 1900 or 2100 among them.
    if (!export_date_detail::HasDay(month, day, yy & 3)) return nullptr;
    std::uint16_t century = export_date_detail::kCenturies[yy];
    // A birth date lies in the past: one the year rule puts after today is of
    // the century before, where that century has the day (1900 has no 02-29).
    if constexpr (kForm == StoredDateForm::kBirthDate) {
      const std::uint16_t before = birthCenturies_[yy];
      if (before != 0) {
        century = before;
      } else {
        const int since1980 = static_cast<int>(yy >= 80 ? yy - 80 : yy + 20);
        if (DayKey(since1980, static_cast<int>(month), static_cast<int>(day)) > today_ &&
            !(yy == 0 && month == 2 && day == 29)) {
          century = export_date_detail::CenturyDigits(yy >= 80 ? 18 : 19);
        }
      }
    }
    // YY-MM-DD from MM-DD-YY: the month and the day three bytes on (the first
    // dash with them), the year to the front, the second dash where it stood.
    const std::uint64_t iso = (x << 24) | (x >> 48) | 0x2D0000u;
    std::memcpy(out, &century, 2);
    Store8(out + 2, iso);
    if constexpr (kForm != StoredDateForm::kDateTime) {
      return out + 10;
    } else {
      // " HH:MM" at byte 8, written as "THH:MM"; the same check on its six bytes.
      const std::uint64_t t = Load8(s + 8);
      const std::uint64_t u = (t ^ 0x30303A303020u) & 0xFFFFFFFFFFFFu;
      if (((u + 0x76767F76767Fu) | u) & 0x808080808080u) return nullptr;
      const std::uint64_t timePairs = u * 10 + (u >> 8);
      if (((timePairs >> 8) & 0xFF) > 23 || ((timePairs >> 32) & 0xFF) > 59) return nullptr;
      Store8(out + 10, (t & ~std::uint64_t{0xFF}) | 'T');
      return out + 16;
    }
  }

  static SubscriptionMoment ReadSubscription(std::int32_t packed) {
    SubscriptionMoment m;
    if (packed <= kNoSubscriptionLimit) return m;
    const auto bits = static_cast<std::uint32_t>(packed);
    m.year = bits >> 25;
    m.month = (bits >> 21) & 0x0F;
    m.day = (bits >> 16) & 0x1F;
    m.hour = (bits >> 11) & 0x1F;
    m.minute = (bits >> 5) & 0x3F;
    // A value above the limit is positive: a year of 1980 to 2043, every fourth a leap year.
    const bool moment = export_date_detail::HasDay(m.month, m.day, m.year & 3) &&
                        m.hour <= 23 && m.minute <= 59 && (bits & 0x1F) <= 29;
    m.kind = moment ? SubscriptionKind::kMoment : SubscriptionKind::kOdd;
    return m;
  }
  // A valid moment (kind kMoment) as MM-DD-YY HH:MM (14 bytes at out), and
  // as YYYY-MM-DDTHH:MM (16 bytes); the end of the text.
  static char* WriteMomentText(char* out, const SubscriptionMoment& m) {
    Pair(out, m.month);
    out[2] = '-';
    Pair(out + 3, m.day);
    out[5] = '-';
    std::memcpy(out + 6, export_date_detail::kYears[m.year].data() + 2, 2);
    out[8] = ' ';
    Pair(out + 9, m.hour);
    out[11] = ':';
    Pair(out + 12, m.minute);
    return out + 14;
  }
  static char* WriteMomentIso(char* out, const SubscriptionMoment& m) {
    std::memcpy(out, export_date_detail::kYears[m.year].data(), 4);
    out[4] = '-';
    Pair(out + 5, m.month);
    out[7] = '-';
    Pair(out + 8, m.day);
    out[10] = 'T';
    Pair(out + 11, m.hour);
    out[13] = ':';
    Pair(out + 14, m.minute);
    return out + 16;
  }

 private:
  // A day as a number that orders days as the calendar does (a valid month and day).
  static constexpr int DayKey(int yearsSince1980, int month, int day) { return yearsSince1980 * 512 + month * 32 + day; }
  static void Pair(char* at, unsigned value) { std::memcpy(at, kDigitPairs + 2 * value, 2); }
  // Eight bytes of text as one number, the first byte the lowest, and back.
  static std::uint64_t Load8(const char* text) {
    std::uint64_t x;
    std::memcpy(&x, text, 8);
    return x;
  }
  static void Store8(char* at, std::uint64_t x) { std::memcpy(at, &x, 8); }

  // Today as a DayKey, and a birth date's century by its two-digit year (0: by the day).
  int today_;
  std::array<std::uint16_t, 100> birthCenturies_{};
};

}  // namespace tb
