#pragma once
// The date, the time of day and pauses. Tests use FakeClock, whose pauses take no time.
#include <cstdint>
#include <functional>

namespace tb::host {

struct CalendarDate {
  int year = 1980;  // full year, e.g. 2026
  int month = 1;    // 1-12
  int day = 1;      // 1-31
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate Today() = 0;
  virtual TimeOfDay Now() = 0;
  // Waits ms milliseconds.
  virtual void Pause(int ms) = 0;
  // Milliseconds of a clock that never jumps (time-outs across midnight stay right).
  virtual std::int64_t MonotonicMs() = 0;
};

class SystemClock final : public Clock {
 public:
  CalendarDate Today() override;
  TimeOfDay Now() override;
  void Pause(int ms) override;
  std::int64_t MonotonicMs() override;
};

// A clock that stands still unless told to move; pauses advance it by their length at once.
class FakeClock final : public Clock {
 public:
  CalendarDate date{1990, 6, 30};
  TimeOfDay time{12, 0, 0, 0};
  std::int64_t monotonicMs = 0;
  std::int64_t pausedMs = 0;  // sum of all pauses
  std::function<void(int ms)> onPause;  // called as a pause begins (a test reads the screen)

  CalendarDate Today() override { return date; }
  TimeOfDay Now() override { return time; }
  void Pause(int ms) override;
  std::int64_t MonotonicMs() override { return monotonicMs; }
};

}  // namespace tb::host
