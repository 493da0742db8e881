// tb2pcb as a sysop runs it: in a pseudo-terminal with its full screen, and from a script
// with its output piped; and the hand-over from a generated user file, listed by tbusers
// into TBUSERS.TXT, to the PCBoard users file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/listing_text.h"
#include "core/user_record.h"
#include "e2e/harness/process_run.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using test::ListedUser;

std::string BinaryPath(const std::string& name) {
  return std::filesystem::absolute(PtySession::BinaryPath(name)).string();
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void WriteText(const std::string& path, const std::string& text) {
  test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// count users whose names all differ, so that every user changes the screen.
std::vector<ListedUser> NumberedUsers(int count) {
  std::vector<ListedUser> users(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) users[static_cast<std::size_t>(i)].name = "USER" + std::to_string(i + 1) + " SMITH";
  return users;
}

e2e::ProcessResult RunTb2pcb(const std::string& directory, const std::vector<std::string>& arguments) {
  e2e::ProcessOptions options;
  options.argv = {BinaryPath("tb2pcb")};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.workingDirectory = directory;
  return e2e::RunWithoutTerminal(options);
}

TEST(Tb2pcbEndToEnd, ShowsItsFrameAndEachUserOnTheTerminal) {
  test::TempDir dir;
  // Enough users that the program waits for the terminal to take its output, so the screen
  // is seen in the middle of the conversion.
  WriteText(dir.File("TBUSERS.TXT"), test::ListingText(NumberedUsers(3000)));
  e2e::SessionOptions options;
  options.argv = {BinaryPath("tb2pcb"), "TBUSERS.TXT", "USERS"};
  options.workingDirectory = dir.Path();
  PtySession session(options);

  ASSERT_TRUE(session.WaitUntil([&] {
    return session.RowText(4).rfind("User Name: USER", 0) == 0 &&
           session.RowText(5).rfind("Phone #  : 303-555-1212", 0) == 0 &&
           session.RowText(8).rfind("Password : SECRET", 0) == 0 &&
           session.RowText(9).rfind("Security : 20", 0) == 0;
  })) << session.ScreenText();
  EXPECT_NE(session.RowText(1).find("<< Tambrell To PCBoard Users File Conversion Utility v1.0 >>"),
            std::string::npos);
  EXPECT_EQ(session.RowText(2).substr(0, 3), "═");
  EXPECT_EQ(session.Cell(1, 4).foreground, 11);
  EXPECT_EQ(session.Cell(1, 1 + 10).foreground, 9);

  EXPECT_EQ(session.WaitExit(20000), 0);
  for (int row = 4; row <= 9; ++row) EXPECT_EQ(session.RowText(row).find_first_not_of(' '), std::string::npos) << row;
  EXPECT_EQ(session.RowText(11).substr(0, 3), "═");
  // The count below the frame; the shell's prompt comes on the fresh line after it.
  EXPECT_EQ(session.RowText(12).rfind("3000 users written to USERS.", 0), 0u) << session.ScreenText();
  EXPECT_EQ(session.CursorRow(), 13);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_EQ(test::ReadFileBytes(dir.File("USERS")).size(), 3000u * 400);
}

// SIGTERM in the middle: the conversion stops between two users and says so; the old users
// file stays as it was, and the users before the stop are in USERS.partial, whole.
TEST(Tb2pcbEndToEnd, ATerminationStopsBetweenUsersAndKeepsTheOldFile) {
  test::TempDir dir;
  WriteText(dir.File("TBUSERS.TXT"), test::ListingText(NumberedUsers(20000)));
  const std::string old(4000, 'o');
  WriteText(dir.File("USERS"), old);
  e2e::SessionOptions options;
  options.argv = {BinaryPath("tb2pcb"), "TBUSERS.TXT", "USERS"};
  options.workingDirectory = dir.Path();
  PtySession session(options);
  // The program waits for the terminal to take its screens, so it is still converting.
  ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(4).rfind("User Name: USER", 0) == 0; }))
      << session.ScreenText();
  session.Signal(SIGTERM);
  ASSERT_TRUE(session.WaitForText("Conversion stopped: ended by signal 15.", 10000)) << session.ScreenText();
  EXPECT_EQ(session.WaitExit(10000), 1);
  EXPECT_EQ(Text(test::ReadFileBytes(dir.File("USERS"))), old);
  const std::size_t size = test::ReadFileBytes(dir.File("USERS.partial")).size();
  EXPECT_EQ(size % 400, 0u);
  EXPECT_LT(size, 20000u * 400);
  const std::size_t users = size / 400;
  EXPECT_EQ(session.RowText(12).rfind(std::to_string(users) + (users == 1 ? " user" : " users") +
                                          " written to USERS.partial.",
                                      0),
            0u)
      << session.ScreenText();
  EXPECT_EQ(session.RowText(13).rfind("USERS was not replaced.", 0), 0u) << session.ScreenText();
  EXPECT_EQ(session.CursorRow(), 14);
}

TEST(Tb2pcbEndToEnd, WritesPlainLinesToAPipe) {
  test::TempDir dir;
  WriteText(dir.File("TBUSERS.TXT"), test::ListingText({ListedUser{}}));
  const e2e::ProcessResult result = RunTb2pcb(dir.Path(), {"TBUSERS.TXT", "USERS"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_NE(result.out.find("\nUser Name: JOHN SMITH\nPhone #  : 303-555-1212\n"), std::string::npos) << result.out;
  EXPECT_EQ(test::ReadFileBytes(dir.File("USERS")).size(), 400u);
  const std::string last = "\n1 user written to USERS.\n";
  EXPECT_EQ(result.out.rfind(last), result.out.size() - last.size()) << result.out;

  const e2e::ProcessResult usage = RunTb2pcb(dir.Path(), {"TBUSERS.TXT"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.out.rfind("ERROR! You must specify a command line with TB2PCB for it to work properly!\n", 0), 0u)
      << usage.out;

  for (const char* help : {"-h", "--help"}) {
    const e2e::ProcessResult shown = RunTb2pcb(dir.Path(), {help});
    EXPECT_EQ(shown.exitCode, 0) << help;
    EXPECT_EQ(shown.out.rfind("usage: tb2pcb LISTING USERS\n", 0), 0u) << shown.out;
    EXPECT_LE(e2e::LongestLine(shown.out), 80u) << "the help fits an 80-column terminal";
  }

  const e2e::ProcessResult missing = RunTb2pcb(dir.Path(), {"NONE.TXT", "USERS"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "tb2pcb: cannot open NONE.TXT: No such file or directory\n");
}

// A full disk, as the file size limit gives it: the old users file stays, the users that fit
// are in USERS.partial, whole, and the run says why it stopped.
TEST(Tb2pcbEndToEnd, AFullOutputKeepsTheOldFileAndTheWholeRecordsThatFit) {
  test::TempDir dir;
  WriteText(dir.File("TBUSERS.TXT"), test::ListingText(NumberedUsers(100)));
  WriteText(dir.File("USERS"), "old");
  e2e::ProcessOptions options;
  // ulimit -f counts 1024-byte blocks in bash: 10240 bytes hold 25 records and a part.
  options.argv = {"bash", "-c", "ulimit -f 10 && exec \"$0\" \"$@\"", BinaryPath("tb2pcb"), "TBUSERS.TXT", "USERS"};
  options.workingDirectory = dir.Path();
  const e2e::ProcessResult result = e2e::RunWithoutTerminal(options);
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(Text(test::ReadFileBytes(dir.File("USERS"))), "old");
  EXPECT_EQ(test::ReadFileBytes(dir.File("USERS.partial")).size(), 25u * 400);
  EXPECT_NE(result.out.find("Conversion stopped: cannot write USERS: File too large.\n"
                            "25 users written to USERS.partial.\nUSERS was not replaced.\n"),
            std::string::npos)
      << result.out;
}

// The hand-over as a sysop makes it: a generated TBUSERS.DAT listed into TBUSERS.TXT by the
// real tbusers (Shift+F1, Y, D), then converted by tb2pcb. Each record is the user's whose
// record number its listed entry gives, with that user's name, address, password, phone and
// level.
TEST(Tb2pcbEndToEnd, RoundTripFromTheUserFileThroughTheListingToPcboard) {
  test::TempDir dir;
  const int users = 300;
  e2e::ProcessOptions make;
  make.argv = {BinaryPath("tb_make_demo"), "--users", std::to_string(users), "--seed", "3", dir.Path()};
  ASSERT_EQ(e2e::RunWithoutTerminal(make).exitCode, 0);
  {
    e2e::SessionOptions options;
    options.argv = {BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText("ENTER COMMAND", 15000)) << session.ScreenText();
    session.Send("\x1b[1;2P");  // Shift+F1
    ASSERT_TRUE(session.WaitForText("Sort & Print Users File, Correct? [Y/n]")) << session.ScreenText();
    session.Send("y");
    ASSERT_TRUE(session.WaitForText("<P>... Printer   <D>... Disk  <Q>... Quit")) << session.ScreenText();
    session.Send("D");
    ASSERT_TRUE(session.WaitForText("  Created TBUSERS.TXT", 15000)) << session.ScreenText();
    session.Send(" ");
    ASSERT_TRUE(session.WaitUntil([&] { return session.ScreenText().find("Sort Users File") == std::string::npos; }));
    session.Send("q");
    ASSERT_EQ(session.WaitExit(10000), 0);
  }
  const std::string listing = Text(test::ReadFileBytes(dir.File("TBUSERS.TXT")));
  const std::vector<std::uint8_t> data = test::ReadFileBytes(dir.File("TBUSERS.DAT"));
  ASSERT_EQ(data.size(), users * kUserRecordSize);

  const e2e::ProcessResult result = RunTb2pcb(dir.Path(), {"TBUSERS.TXT", "USERS"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string out = Text(test::ReadFileBytes(dir.File("USERS")));
  ASSERT_EQ(out.size(), static_cast<std::size_t>(users) * 400);
  auto fitted = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  const std::string recordNo = "RECORD NO. ";
  std::size_t at = 0;
  int namesChecked = 0;
  for (int k = 0; k < users; ++k) {
    at = listing.find(recordNo, at);
    ASSERT_NE(at, std::string::npos) << "entry " << k + 1;
    at += recordNo.size();
    const int index = std::stoi(listing.substr(at, 6));
    ASSERT_TRUE(index >= 0 && index < users);
    const UserRecord u = DecodeUserRecord(data.data() + static_cast<std::size_t>(index) * kUserRecordSize);
    const std::string record = out.substr(static_cast<std::size_t>(k) * 400, 400);
    const std::string name = u.userName.Text();
    SCOPED_TRACE(name);
    // A name whose last-name-first form fits the listing's 25 columns comes back whole.
    if (name.size() < 24 && name.find(' ') != std::string::npos) {
      EXPECT_EQ(record.substr(0, 25), fitted(name, 25));
      ++namesChecked;
    }
    EXPECT_EQ(record.substr(25, 24), fitted(u.cityState.Text(), 24));
    EXPECT_EQ(record.substr(49, 12), fitted(u.password.Text(), 12));
    EXPECT_EQ(record.substr(61, 13), fitted(u.phoneNumber.Text(), 13));
    EXPECT_EQ(record.substr(74, 13), fitted(u.phoneNumber.Text(), 13));
    const int level = u.securityLevel == 999 ? 110 : u.securityLevel == 50 ? 100 : u.securityLevel;
    EXPECT_EQ(static_cast<std::uint8_t>(record[107]), level);
  }
  EXPECT_GT(namesChecked, users * 9 / 10);
}

}  // namespace
}  // namespace tb
