/*
 * Turns calendar fields into stamped text, asking mktime for the zone's offset only when the
 * second differs from the thread's previous call.
 */
#include "host/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tb::host {

std::string LocalTimeText(const CalendarDate& date, const TimeOfDay& time) {
  // A job stamps thousands of entries within one second; the zone's rules are looked up once.
  thread_local CalendarDate lastDate{0, 0, 0};
  // Hour -1 matches no real time, so the first call cannot return the still empty lastText.
  thread_local TimeOfDay lastTime{-1, 0, 0, 0};
  thread_local std::string lastText;
  if (date.year == lastDate.year && date.month == lastDate.month && date.day == lastDate.day &&
      time.hour == lastTime.hour && time.minute == lastTime.minute && time.second == lastTime.second) {
    return lastText;
  }
  lastDate = date;
  lastTime = time;
  std::tm moment{};
  moment.tm_year = date.year - 1900;
  moment.tm_mon = date.month - 1;
  moment.tm_mday = date.day;
  moment.tm_hour = time.hour;
  moment.tm_min = time.minute;
  moment.tm_sec = time.second;
  moment.tm_isdst = -1;  // the zone's rule for that date decides
  long offset = 0;
  // mktime may normalise moment, so the text below uses the caller's fields; on failure the offset
  // stays 0 and prints as +00:00.
  if (std::mktime(&moment) != static_cast<std::time_t>(-1)) offset = moment.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is kept apart: -12600 seconds gives 210 minutes, printed as -03:30.
  const long minutes = std::labs(offset) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", date.year, date.month, date.day,
                time.hour, time.minute, time.second, sign, minutes / 60, minutes % 60);
  lastText = text;
  return lastText;
}

}  // namespace tb::host
