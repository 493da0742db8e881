// The field commands as a sysop uses them: the real tbusers in a pseudo-terminal, keys as a
// terminal sends them, the record screen read back cell by cell, and the user file checked
// each time the screen shows a change.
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
using test::EncodeUsers;
using test::MakeUser;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteDataFiles;

constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";

UserRecord StoredUser(const TempDir& dir, std::size_t index) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("TBUSERS.DAT"));
  return DecodeUserRecord(&bytes.at(index * kUserRecordSize));
}

class FieldEditSession : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<UserRecord> users{MakeUser("Alice Able"), MakeUser("Bob Baker")};

  void SetUp() override {
    users[0].reservedA.fill(0xA5);
    users[0].reservedE.fill(0x5E);
    WriteDataFiles(dir.Path(), users);
  }

  SessionOptions Options() const {
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    return options;
  }

  // The value shown from a column of a row, trailing blanks dropped.
  static std::string ValueAt(const PtySession& session, int column, int row, int width) {
    std::string text;
    for (int c = column; c < column + width; ++c) text += session.Cell(c, row).text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  static bool Shows(PtySession& session, int column, int row, const std::string& value) {
    return session.WaitUntil([&] { return ValueAt(session, column, row, 30) == value; });
  }
};

TEST_F(FieldEditSession, TextNumberDateToggleAndProtocolAsTyped) {
  PtySession session(Options());
  ASSERT_TRUE(session.WaitForText("ENTER COMMAND")) << session.ScreenText();
  ASSERT_TRUE(Shows(session, 20, 2, "Alice Able")) << session.ScreenText();
  UserRecord expected = users[0];

  // A text field: typed in lower case, normalised, confirmed.
  session.Send("a");
  ASSERT_TRUE(session.WaitForText("Enter city, state:"));
  session.Send("des moines, ia\r");
  ASSERT_TRUE(session.WaitForText("Des Moines, Ia, Correct? [Y/n]"));
  session.Send("y");
  ASSERT_TRUE(Shows(session, 20, 3, "Des Moines, Ia")) << session.ScreenText();
  EXPECT_EQ(session.Cell(20, 3).foreground, 15);
  expected.cityState.Assign("Des Moines, Ia");
  EXPECT_TRUE(StoredUser(dir, 0) == expected);

  // A number, negative.
  session.Send("s");
  ASSERT_TRUE(session.WaitForText("Enter new security level:"));
  session.Send("-5\r");
  ASSERT_TRUE(Shows(session, 20, 8, "-5")) << session.ScreenText();
  expected.securityLevel = -5;
  EXPECT_TRUE(StoredUser(dir, 0) == expected);

  // A date through its sub-menu; the dashes come by themselves.
  session.Send("c");
  ASSERT_TRUE(session.WaitForText("<B>irthdate   <N>ew File Check"));
  session.Send("b");
  ASSERT_TRUE(session.WaitForText("Enter birthdate MM-DD-YY:"));
  session.Send("010270");
  ASSERT_TRUE(session.WaitForText("01-02-70, Correct? [Y/n]"));
  session.Send("\r");
  ASSERT_TRUE(Shows(session, 20, 7, "01-02-70")) << session.ScreenText();
  expected.birthDate.Assign("01-02-70");
  EXPECT_TRUE(StoredUser(dir, 0) == expected);

  // A toggle: at once, blinking "Yes".
  session.Send("l");
  ASSERT_TRUE(Shows(session, 66, 8, "Yes")) << session.ScreenText();
  EXPECT_TRUE(session.Cell(66, 8).blink);
  EXPECT_EQ(session.Cell(66, 8).foreground, 15);
  expected.lockedOut = 1;
  EXPECT_TRUE(StoredUser(dir, 0) == expected);

  // The protocol menu: opens on Xmodem CRC (entry 3, screen row 7), arrows move it.
  session.Send("f");
  ASSERT_TRUE(session.WaitForText("Protocols"));
  ASSERT_TRUE(session.WaitUntil([&] { return session.Cell(51, 7).background == 7; })) << session.ScreenText();
  EXPECT_EQ(ValueAt(session, 51, 7, 23), "   3) XModem CRC");
  EXPECT_EQ(session.Cell(51, 7).foreground, 0);
  EXPECT_EQ(session.Cell(51, 8).background, 1);
  session.Send(std::string(kDown) + kDown + kUp);
  ASSERT_TRUE(session.WaitUntil([&] { return session.Cell(51, 8).background == 7; })) << session.ScreenText();
  EXPECT_EQ(session.Cell(51, 7).background, 1);
  session.Send("\r");
  ASSERT_TRUE(Shows(session, 66, 2, "1K-Xmodem")) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(3).find("Protocols") == std::string::npos; }));
  expected.defaultProtocol = 4;
  EXPECT_TRUE(StoredUser(dir, 0) == expected);
  // The screen under the menu is back.
  EXPECT_EQ(ValueAt(session, 66, 8, 15), "Yes");
  EXPECT_EQ(ValueAt(session, 20, 7, 30), "01-02-70");

  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);

  // Every byte of the record beyond these fields, the other user and the name index stay.
  std::vector<UserRecord> all = users;
  all[0] = expected;
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), EncodeUsers(all));
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), test::EncodePointers(users));
}

}  // namespace
}  // namespace tb
