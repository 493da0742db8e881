#pragma once
// The abort keys of a long pass, looked for by the clock: a look at the keyboard costs system
// calls and a reading of the monotonic clock a few nanoseconds, so a pass that asks often
// looks only once a few milliseconds have gone by, and Esc still stops it at once to the eye.
#include <cstdint>

namespace tb {

struct Program;

inline constexpr std::int64_t kAbortPollMs = 4;

class AbortPoll {
 public:
  AbortPoll(Program& p, bool& abortFlag) : p_(p), abortFlag_(abortFlag) {}

  // Looks at the keyboard (AbortKeyPressed) when this is the first call or kAbortPollMs have
  // passed since the last look. Returns the abort flag.
  bool Stopped();

 private:
  Program& p_;
  bool& abortFlag_;
  bool looked_ = false;
  std::int64_t lastLookMs_ = 0;
};

}  // namespace tb
