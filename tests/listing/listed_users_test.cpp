/*
 * Tests reading user records in a given order through a buffer that holds one segment of them at a
 * time. Asking for a record outside the segment at hand reads the next segment, and that is where
 * the abort poll gets its look at the keyboard. The tests cover the order and number of reads, Esc
 * between segments, and an index beyond the end of the file.
 */
#include "listing/listed_users.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "jobs/user_scan.h"
#include "listing/abort_poll.h"
#include "listing/listing_entry.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

// The poll is built from f and abortFlag, so both must stay declared before it. SetUp writes five
// users, "A A" at index 0 to "E E" at index 4.
class ListedUsersTest : public ::testing::Test {
 protected:
  test::ProgramFixture f;
  bool abortFlag = false;
  AbortPoll poll{f.P(), abortFlag};

  void SetUp() override {
    std::vector<UserRecord> users;
    for (const char* name : {"A A", "B B", "C C", "D D", "E E"}) users.push_back(test::MakeUser(name));
    f.WriteAndOpenFiles(users);
  }

  static std::string NameAt(const std::uint8_t* listed) { return std::string(StringAt(listed, user_offsets::kUserName, 30)); }
};

TEST_F(ListedUsersTest, EverySegmentSizeGivesTheRecordsInTheOrderGiven) {
  const std::vector<std::int32_t> order = {4, 0, 3, 1, 2};
  for (const std::size_t perSegment : {1u, 2u, 3u, 5u, 100u}) {
    SCOPED_TRACE(perSegment);
    f.fs.Fail(test::FileFault{});  // counts the reads from here
    ListedUsers users(f.P(), order, poll, perSegment * kListedRecordBytes);
    std::string names;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::uint8_t* listed = users.At(i);
      ASSERT_NE(listed, nullptr);
      names += NameAt(listed) + ",";
    }
    EXPECT_EQ(names, "E E,A A,D D,B B,C C,");
    // One read for each segment's stretch of the file, never one per record.
    const std::size_t segments = (order.size() + perSegment - 1) / perSegment;
    // The division rounds up: 5 records at 2 per segment take 3 reads, and at 100 per segment just
    // 1.
    EXPECT_EQ(f.fs.Count(test::FileOperation::Read), static_cast<int>(segments));
  }
}

TEST_F(ListedUsersTest, EscStopsTheReadingOfTheNextSegment) {
  const std::vector<std::int32_t> order = {4, 0, 3, 1, 2};
  ListedUsers users(f.P(), order, poll, 2 * kListedRecordBytes);
  ASSERT_NE(users.At(0), nullptr);
  f.backend.Type("\x1b");
  // The poll looks at the keyboard again only after kAbortPollMs have passed, so without this step
  // the Esc would go unnoticed.
  f.clock.monotonicMs += kAbortPollMs;
  EXPECT_NE(users.At(1), nullptr);  // in the segment at hand: no reading, no look
  EXPECT_EQ(users.At(2), nullptr);
  EXPECT_TRUE(abortFlag);
}

TEST_F(ListedUsersTest, ARecordTheUserFileLacksIsAFatalReadErrorWhenItsTurnComes) {
  const std::vector<std::int32_t> order = {1, 7, 0};
  // Index 7 shares the first segment with index 1, yet record 1 must still be listed before the
  // error is raised.
  ListedUsers users(f.P(), order, poll, 2 * kListedRecordBytes);
  EXPECT_EQ(NameAt(users.At(0)), "B B");
  try {
    (void)users.At(1);
    FAIL() << "a record past the end was listed";
  } catch (const FatalFileError& error) {
    EXPECT_EQ(error.error, EIO);
  }
}

}  // namespace
}  // namespace tb
