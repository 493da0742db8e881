#pragma once
// The dates of a user record read strictly, for the integrity check and the export: MM-DD-YY
// (and " HH:MM" behind it for the last call), two digits each, a day the calendar has. A
// two-digit year: 80-99 are 1980-1999, 00-79 are 2000-2079, as everywhere in the program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/clock.h"

namespace tb {

struct RecordDateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
};

// Whether the calendar has that day (inline: the export asks four times a record).
constexpr bool IsCalendarDay(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  if (month == 2) return day <= ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28);
  // 31 days in January to July for the odd months, from August on for the even ones.
  return day <= 30 + ((month ^ (month >> 3)) & 1);
}

namespace record_date_detail {

// Two decimal digits at text[at], or -1.
inline int TwoDigits(std::string_view text, std::size_t at) {
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

}  // namespace record_date_detail

// MM-DD-YY, exactly 8 characters. Inline, as the two below: the check reads four dates a
// record and asks only whether each is one.
inline std::optional<RecordDateTime> ParseRecordDate(std::string_view text) {
  if (text.size() != 8 || text[2] != '-' || text[5] != '-') return std::nullopt;
  const int month = record_date_detail::TwoDigits(text, 0);
  const int day = record_date_detail::TwoDigits(text, 3);
  const int yy = record_date_detail::TwoDigits(text, 6);
  if (month < 0 || day < 0 || yy < 0) return std::nullopt;
  RecordDateTime date;
  date.year = yy >= 80 ? 1900 + yy : 2000 + yy;
  date.month = month;
  date.day = day;
  if (!IsCalendarDay(date.year, month, day)) return std::nullopt;
  return date;
}

// MM-DD-YY HH:MM, exactly 14 characters.
inline std::optional<RecordDateTime> ParseRecordDateTime(std::string_view text) {
  if (text.size() != 14 || text[8] != ' ' || text[11] != ':') return std::nullopt;
  std::optional<RecordDateTime> date = ParseRecordDate(text.substr(0, 8));
  const int hour = record_date_detail::TwoDigits(text, 9);
  const int minute = record_date_detail::TwoDigits(text, 12);
  if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  date->hour = hour;
  date->minute = minute;
  return date;
}

// A packed DOS date-time; nothing for a value that names no moment (month 13, 25:00, ...).
inline std::optional<RecordDateTime> DecodePackedDateTime(std::int32_t packed) {
  const auto bits = static_cast<std::uint32_t>(packed);
  RecordDateTime date;
  date.year = 1980 + static_cast<int>(bits >> 25);
  date.month = static_cast<int>((bits >> 21) & 0x0F);
  date.day = static_cast<int>((bits >> 16) & 0x1F);
  date.hour = static_cast<int>((bits >> 11) & 0x1F);
  date.minute = static_cast<int>((bits >> 5) & 0x3F);
  const int twoSeconds = static_cast<int>(bits & 0x1F);
  if (!IsCalendarDay(date.year, date.month, date.day) || date.hour > 23 || date.minute > 59 ||
      twoSeconds > 29) {
    return std::nullopt;
  }
  return date;
}


// The birth date of a user who never gave one: "00-00-00" in the first record of a new user
// file, empty in a user added (F9) whose birth date question was left.
inline bool IsUnsetDate(std::string_view text) { return text.empty() || text == "00-00-00"; }

// A birth date lies in the past: one that the year rule puts after today is of the 1900s.
RecordDateTime BirthDateBefore(RecordDateTime date, const host::CalendarDate& today);

// "00" to "99" in one table: the export writes millions of them (a value below 10 is also the
// second digit of its pair).
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// YYYY-MM-DD, or YYYY-MM-DDTHH:MM with the time, written at out (10 or 16 characters, no
// terminating zero); the number of characters written. Inline: the export writes one a record.
inline std::size_t WriteIsoDate(char* out, const RecordDateTime& date, bool withTime) {
  const auto put2 = [](char* at, int value) { std::memcpy(at, &kDigitPairs[2 * (value % 100)], 2); };
  put2(out, date.year / 100);
  put2(out + 2, date.year % 100);
  out[4] = '-';
  put2(out + 5, date.month);
  out[7] = '-';
  put2(out + 8, date.day);
  if (!withTime) return 10;
  out[10] = 'T';
  put2(out + 11, date.hour);
  out[13] = ':';
  put2(out + 14, date.minute);
  return 16;
}
std::string IsoDate(const RecordDateTime& date, bool withTime);

}  // namespace tb
