/*
 * Limits keyboard looks by elapsed time; an abort flag already set is returned without one.
 */
#include "listing/abort_poll.h"

#include "core/input.h"
#include "core/program.h"

namespace tb {

bool AbortPoll::Stopped() {
  if (abortFlag_) return true;
  const std::int64_t now = p_.clock.MonotonicMs();
  // After a look at 100 ms, a call at 103 returns false and one at 104 looks again.
  if (looked_ && now - lastLookMs_ < kAbortPollMs) return false;
  looked_ = true;
  lastLookMs_ = now;
  AbortKeyPressed(p_, abortFlag_);
  return abortFlag_;
}

}  // namespace tb
