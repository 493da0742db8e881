#include "report/record_dates.h"

#include <cstring>

namespace tb {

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
