// Browsing the record screen as a sysop does: the real tbusers in a pseudo-terminal, keys as
// the terminal sends them, the screen read back cell by cell with its colours.
#include <gtest/gtest.h>

#include <cstdlib>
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

// The byte sequences a terminal sends for these keys. They start with Esc, which alone is a quit
// key, so the program has to tell the two apart.
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kEnd = "\x1b[F";
constexpr const char* kPgUp = "\x1b[5~";
constexpr const char* kPgDn = "\x1b[6~";
constexpr const char* kF2 = "\x1bOQ";
constexpr const char* kF10 = "\x1b[21~";

// Names count from 1 like the record numbers in the header, so record 2 holds User 2.
std::vector<UserRecord> NumberedUsers(int count) {
  std::vector<UserRecord> users;
  for (int i = 1; i <= count; ++i) users.push_back(MakeUser("User " + std::to_string(i)));
  return users;
}

class BrowseTest : public ::testing::Test {
 protected:
  // Declared before session and therefore destroyed after it, so the directory object outlasts the
  // session that works in it.
  test::TempDir dir;
  std::unique_ptr<PtySession> session;

  // Call this after the data files are written. It returns once the command prompt is up, so keys
  // sent afterwards reach a program that is ready for them. A failed ASSERT leaves only this
  // helper, not the calling test.
  void Start() {
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    options.environment = {"TBUSERS_PRINTER=" + dir.File("printer.out")};
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session->WaitForText("ENTER COMMAND")) << session->ScreenText();
  }

  // Sends a key and waits until the header names that record.
  void Expect(const char* key, int record, int count) {
    session->Send(key);
    const std::string header = "Record No. " + std::to_string(record) + " of " + std::to_string(count);
    // The wait makes a run of moves reliable: the next key goes out only after the header has
    // changed, for example to Record No. 2 of 5.
    ASSERT_TRUE(session->WaitUntil([&] { return session->RowText(1).find(header) != std::string::npos; }))
        << "after " << testing::PrintToString(std::string(key)) << ":\n" << session->ScreenText();
  }

  // Columns and rows count from 1 and both ends are included: Text(2, 20, 25) reads six cells,
  // enough for User 1.
  std::string Text(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column) text += session->Cell(column, row).text;
    return text;
  }

  // After a quit key: the process ends, the closing screen stays, the terminal is back.
  void ExpectClosingScreen() {
    // WaitExit comes first, because the checks below are on what the finished program leaves
    // behind.
    EXPECT_EQ(session->WaitExit(), 0);
    EXPECT_EQ(Text(7, 16, 61), "MAINTAIN TAMBRELL BBS USERS FILE - Version 1.2");
    EXPECT_EQ(session->Cell(16, 7).background, 1);  // the blue panel
    EXPECT_EQ(session->Cell(16, 7).foreground, 7);
    EXPECT_NE(session->RowText(11).find("This utility is designed to maintain"), std::string::npos);
    EXPECT_TRUE(session->CursorVisible());
    EXPECT_TRUE(e2e::SameTerminalMode(session->TerminalSettings(), session->InitialSettings()));
  }
};

TEST_F(BrowseTest, RecordScreenCellsAndColours) {
  std::vector<UserRecord> users = NumberedUsers(3);
  // These two values put Yes on row 8 and Telink on row 2 of the right-hand column.
  users[0].lockedOut = 1;
  users[0].defaultProtocol = 10;
  test::WriteDataFiles(dir.Path(), users);
  Start();

  EXPECT_NE(session->RowText(1).find("Record No. 1 of 3"), std::string::npos);
  EXPECT_EQ(Text(2, 1, 18), "        User Name:");
  EXPECT_EQ(session->Cell(18, 2).foreground, 14);  // labels yellow
  EXPECT_EQ(Text(2, 20, 25), "User 1");
  EXPECT_EQ(session->Cell(20, 2).foreground, 15);  // values white
  EXPECT_FALSE(session->Cell(20, 2).blink);
  EXPECT_EQ(Text(2, 66, 71), "Telink");
  EXPECT_EQ(Text(8, 66, 68), "Yes");
  EXPECT_TRUE(session->Cell(66, 8).blink);  // Locked Out: Yes blinks
  EXPECT_EQ(session->Cell(66, 8).foreground, 15);
  EXPECT_FALSE(session->Cell(66, 9).blink);  // Deletion: No does not
  EXPECT_EQ(Text(23, 1, 23), "<@> Display Size   <+> ");
  EXPECT_EQ(Text(24, 1, 20), "     ENTER COMMAND -");
  EXPECT_EQ(session->Cell(6, 24).foreground, 14);
  EXPECT_EQ(Text(25, 1, 7), "F1 Help");
  EXPECT_EQ(session->Cell(1, 25).background, 1);
  // Columns 1 and 80 together show that the blue reaches both edges of the line.
  EXPECT_EQ(session->Cell(80, 25).background, 1);
  EXPECT_EQ(session->CursorColumn(), 71);
  EXPECT_EQ(session->CursorRow(), 24);

  session->Send("q");
  ExpectClosingScreen();
}

TEST_F(BrowseTest, MovesWithTheTerminalsKeys) {
  test::WriteDataFiles(dir.Path(), NumberedUsers(5));
  Start();
  Expect("+", 2, 5);
  // Up moves forward like +, and Down moves back like -.
  Expect(kUp, 3, 5);
  Expect(kDown, 2, 5);
  Expect("-", 1, 5);
  Expect("-", 5, 5);  // from the first record to the last
  Expect("+", 1, 5);  // and round again
  Expect(kEnd, 5, 5);
  Expect(kHome, 1, 5);
  Expect(kPgDn, 5, 5);
  Expect(kPgUp, 1, 5);
  EXPECT_EQ(Text(2, 20, 25), "User 1");

  session->Send("\x1b");  // Esc alone quits without a question
  ExpectClosingScreen();
}

TEST_F(BrowseTest, RebuildingThePointerFileKeepsTheSysopOnTheRecord) {
  // A generated file set of many users, with a pointer file whose names are out of date.
  const std::string demo = PtySession::BinaryPath("tb_make_demo") + " --users 400 " + dir.Path() +
                           " >/dev/null";
  ASSERT_EQ(std::system(demo.c_str()), 0);
  std::vector<std::uint8_t> pointers = test::ReadFileBytes(dir.File("TBUSERS.PTR"));
  const std::vector<std::uint8_t> users = test::ReadFileBytes(dir.File("TBUSERS.DAT"));
  // The size must hold before entry 7 is overwritten below, or the write could go past the buffer.
  ASSERT_EQ(pointers.size(), 400 * kPointerRecordSize);
  PointerRecord stale;
  stale.userName.Assign("Nobody At All");
  EncodePointerRecord(stale, &pointers[7 * kPointerRecordSize]);
  test::WriteFileBytes(dir.File("TBUSERS.PTR"), pointers);

  Start();
  // Going back from record 1 wraps to 400, so three keys reach a record far from the start, where
  // a jump to record 1 would be seen.
  Expect("-", 400, 400);
  Expect("-", 399, 400);
  Expect("-", 398, 400);
  session->Send(kF2);
  ASSERT_TRUE(session->WaitForText("Rebuild Pointer File, Correct? [Y/n]")) << session->ScreenText();
  // Enter takes the default, the capital Y of the question.
  session->Send("\r");
  ASSERT_TRUE(session->WaitForText("ENTER COMMAND")) << session->ScreenText();
  // Gives the rest of the screen time to arrive before the header is read, since the wait above
  // looks for the prompt only.
  session->Settle();
  EXPECT_NE(session->RowText(1).find("Record No. 398 of 400"), std::string::npos) << session->RowText(1);
  Expect("+", 399, 400);  // the moves go on from the record on the screen

  session->Send(kF10);
  ExpectClosingScreen();
  const std::vector<std::uint8_t> rebuilt = test::ReadFileBytes(dir.File("TBUSERS.PTR"));
  ASSERT_EQ(rebuilt.size(), 400 * kPointerRecordSize);
  // Pointer i has to carry the name of user i, so the stale name in entry 7 must have been
  // replaced.
  for (std::size_t i = 0; i < 400; ++i) {
    const UserRecord user = DecodeUserRecord(&users[i * kUserRecordSize]);
    const PointerRecord pointer = DecodePointerRecord(&rebuilt[i * kPointerRecordSize]);
    ASSERT_EQ(pointer.userName.Text(), user.userName.Text()) << i;
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("TBUSERS.DAT")), users);  // browsing wrote nothing
}

TEST_F(BrowseTest, DecliningTheRebuildChangesNothing) {
  test::WriteDataFiles(dir.Path(), NumberedUsers(2));
  // Kept from before the start, to be compared byte for byte once the program has ended.
  const std::vector<std::uint8_t> pointers = test::ReadFileBytes(dir.File("TBUSERS.PTR"));
  Start();
  Expect("+", 2, 2);
  session->Send(kF2);
  ASSERT_TRUE(session->WaitForText("Rebuild Pointer File, Correct? [Y/n]"));
  session->Send("n");
  ASSERT_TRUE(session->WaitForText("ENTER COMMAND"));
  session->Settle();
  // Declining also leaves the sysop on record 2.
  EXPECT_NE(session->RowText(1).find("Record No. 2 of 2"), std::string::npos);
  session->Send("Q");
  ExpectClosingScreen();
  EXPECT_EQ(test::ReadFileBytes(dir.File("TBUSERS.PTR")), pointers);
}

}  // namespace
}  // namespace tb
