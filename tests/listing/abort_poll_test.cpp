#include "listing/abort_poll.h"

#include <gtest/gtest.h>

#include "support/program_fixture.h"

namespace tb {
namespace {

TEST(AbortPoll, LooksAtTheKeyboardAtFirstAndThenOnlyWhenItsMillisecondsHavePassed) {
  test::ProgramFixture f;
  bool abortFlag = false;
  AbortPoll poll(f.P(), abortFlag);
  f.backend.Type("x");
  EXPECT_FALSE(poll.Stopped());  // the first call looks: the stray key is read and thrown away
  EXPECT_EQ(f.backend.KeysLeft(), 0u);

  f.backend.Type("\x1b");
  for (int k = 0; k < 1000; ++k) EXPECT_FALSE(poll.Stopped());  // the clock stands still: no look
  EXPECT_EQ(f.backend.KeysLeft(), 1u);
  f.clock.monotonicMs += kAbortPollMs - 1;
  EXPECT_FALSE(poll.Stopped());
  f.clock.monotonicMs += 1;
  EXPECT_TRUE(poll.Stopped());
  EXPECT_TRUE(abortFlag);
  EXPECT_EQ(f.backend.KeysLeft(), 0u);
  // Once set, the flag stays without another look.
  f.backend.Type("x");
  f.clock.monotonicMs += 100;
  EXPECT_TRUE(poll.Stopped());
  EXPECT_EQ(f.backend.KeysLeft(), 1u);
}

}  // namespace
}  // namespace tb
