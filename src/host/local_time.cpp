#include "host/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tb::host {

std::string LocalTimeText(const CalendarDate& date, const TimeOfDay& time) {
  std::tm moment{};
  moment.tm_year = date.year - 1900;
  moment.tm_mon = date.month - 1;
  moment.tm_mday = date.day;
  moment.tm_hour = time.hour;
  moment.tm_min = time.minute;
  moment.tm_sec = time.second;
  moment.tm_isdst = -1;  // the zone's rule for that date decides
  long offset = 0;
  if (std::mktime(&moment) != static_cast<std::time_t>(-1)) offset = moment.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  const long minutes = std::labs(offset) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", date.year, date.month, date.day,
                time.hour, time.minute, time.second, sign, minutes / 60, minutes % 60);
  return text;
}

}  // namespace tb::host
