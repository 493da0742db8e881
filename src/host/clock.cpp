#include "host/clock.h"

#include <errno.h>
#include <time.h>

#include "host/process.h"

namespace tb::host {

CalendarDate SystemClock::Today() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TimeOfDay SystemClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  localtime_r(&ts.tv_sec, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
}

void SystemClock::Pause(int ms) {
  if (ms <= 0) return;
  struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // A signal that asks the program to end cuts the pause short (a pop-up's seconds must not
  // keep a SIGTERM waiting); any other takes the rest of it up again.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && TerminationRequested() == 0) {
  }
}

std::int64_t SystemClock::MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void FakeClock::Pause(int ms) {
  if (ms <= 0) return;
  if (onPause) onPause(ms);
  pausedMs += ms;
  monotonicMs += ms;
  int total = ((time.hour * 60 + time.minute) * 60 + time.second) * 1000 + time.hundredths * 10 + ms;
  total %= 24 * 3600 * 1000;
  time.hundredths = (total % 1000) / 10;
  total /= 1000;
  time.second = total % 60;
  time.minute = (total / 60) % 60;
  time.hour = total / 3600;
}

}  // namespace tb::host
