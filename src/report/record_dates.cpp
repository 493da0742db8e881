#include "report/record_dates.h"

#include <cstring>

namespace tb {
namespace {

// Two decimal digits at text[at], or -1.
int TwoDigits(std::string_view text, std::size_t at) {
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

}  // namespace

std::optional<RecordDateTime> ParseRecordDate(std::string_view text) {
  if (text.size() != 8 || text[2] != '-' || text[5] != '-') return std::nullopt;
  const int month = TwoDigits(text, 0);
  const int day = TwoDigits(text, 3);
  const int yy = TwoDigits(text, 6);
  if (month < 0 || day < 0 || yy < 0) return std::nullopt;
  RecordDateTime date;
  date.year = yy >= 80 ? 1900 + yy : 2000 + yy;
  date.month = month;
  date.day = day;
  if (!IsCalendarDay(date.year, month, day)) return std::nullopt;
  return date;
}

std::optional<RecordDateTime> ParseRecordDateTime(std::string_view text) {
  if (text.size() != 14 || text[8] != ' ' || text[11] != ':') return std::nullopt;
  std::optional<RecordDateTime> date = ParseRecordDate(text.substr(0, 8));
  const int hour = TwoDigits(text, 9);
  const int minute = TwoDigits(text, 12);
  if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  date->hour = hour;
  date->minute = minute;
  return date;
}

std::optional<RecordDateTime> DecodePackedDateTime(std::int32_t packed) {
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

RecordDateTime BirthDateBefore(RecordDateTime date, const host::CalendarDate& today) {
  const bool afterToday =
      date.year != today.year ? date.year > today.year
      : date.month != today.month ? date.month > today.month
                                  : date.day > today.day;
  // 02-29 of a leap year of the 2000s stays a day the calendar has a century earlier only
  // where that year is a leap year too; 1900 is not one.
  if (afterToday && IsCalendarDay(date.year - 100, date.month, date.day)) date.year -= 100;
  return date;
}

std::string IsoDate(const RecordDateTime& date, bool withTime) {
  char text[16];
  return std::string(text, WriteIsoDate(text, date, withTime));
}

}  // namespace tb
