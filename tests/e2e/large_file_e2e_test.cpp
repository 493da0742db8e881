// A user file past 32,767 records in the real editor: the last record is reached, changed on
// disk and left again like any other.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using e2e::SessionOptions;
using test::MakeUser;
using test::ReadFileBytes;
using test::TempDir;

// Three past 32,767, the largest signed 16-bit value, so the last record (32770, index 32769) and
// the one before it (32769, index 32768) both lie beyond that limit, counted from one or from
// zero.
constexpr std::int32_t kUsers = 32770;

TEST(LargeUserFile, TheLastOf32770RecordsIsChangedOnDiskAndMinusMovesFromIt) {
  TempDir dir;
  std::vector<UserRecord> users(kUsers, MakeUser("Some User"));
  // Only the last record has this name, so seeing it on the screen proves that the record itself
  // was read, not just that the header counted up.
  users.back() = MakeUser("Last User");
  test::WriteDataFiles(dir.Path(), users);

  SessionOptions options;
  options.argv = {PtySession::BinaryPath("tbusers")};
  options.workingDirectory = dir.Path();
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("Record No. 1 of 32770", 10000)) << session.ScreenText();

  session.Send("\x1b[F");  // End
  ASSERT_TRUE(session.WaitForText("Record No. 32770 of 32770")) << session.ScreenText();
  ASSERT_TRUE(session.WaitForText("Last User")) << session.ScreenText();
  session.Send("x");
  ASSERT_TRUE(session.WaitUntil([&] { return session.Cell(66, 7).text == "O" && session.Cell(67, 7).text == "n"; }))
      << session.ScreenText();
  const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("TBUSERS.DAT"));
  // An unchanged size shows the edit was made in place, and keeps the indexing below within the
  // buffer.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kUsers) * kUserRecordSize);
  EXPECT_EQ(bytes[static_cast<std::size_t>(kUsers - 1) * kUserRecordSize + user_offsets::kExpertMode], 1);
  // The neighbour, record 32769, must keep the value it was written with.
  EXPECT_EQ(bytes[static_cast<std::size_t>(kUsers - 2) * kUserRecordSize + user_offsets::kExpertMode],
            users[kUsers - 2].expertMode);

  session.Send("-");
  EXPECT_TRUE(session.WaitForText("Record No. 32769 of 32770")) << session.ScreenText();
  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace tb
