// The extended functions of the editor as a sysop meets them: the real tbusers in a
// pseudo-terminal, keys as a terminal sends them, the screen read back cell by cell.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/user_record.h"
#include "e2e/harness/pty_session.h"
#include "support/holding_process.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using e2e::ScreenCell;
using e2e::SessionOptions;
using test::MakeUser;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Runs the real tbusers in a pseudo-terminal and checks both what the screen shows and what the
// data files hold. A fixture owns a temporary directory and one session: a test puts the data
// files there first, then starts the editor and waits for its command prompt before sending a key.
// From there each test alternates between sending keys and waiting for text, because the program
// draws at its own pace. A second fixture adds waits for question-and-answer dialogues on row 24.
// Except where a signal ends the program, a test finishes with q and expects exit status 0.
constexpr const char* kF1 = "\x1bOP";
// In xterm's encoding the number after the semicolon is the modifier plus one: Shift is 1 and Alt
// is 2, so 2 means Shift and 3 means Alt, both on F3's final letter R.
constexpr const char* kAltF3 = "\x1b[1;3R";
constexpr const char* kShiftF3 = "\x1b[1;2R";
// Alt with a letter arrives as ESC and then the letter. The hex escape ends at j because j is no
// hex digit; a letter from a to f would be swallowed into the escape and needs a split literal.
constexpr const char* kAltJ = "\x1bj";
constexpr const char* kF3 = "\x1bOR";

// A copy of the whole 80 by 25 screen and its cursor, stored row by row. The cell at a 1-based
// column and row has index (row - 1) * 80 + column - 1, so column 9 of row 13 is cells[968].
struct Screen {
  std::vector<ScreenCell> cells;
  int column = 0, row = 0;
  bool visible = false;
};

// The size check comes first because the loop indexes both vectors by the length of the first. The
// cursor position counts even when both cursors are hidden.
bool SameCells(const Screen& a, const Screen& b) {
  if (a.cells.size() != b.cells.size()) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    const ScreenCell &x = a.cells[i], &y = b.cells[i];
    if (x.text != y.text || x.foreground != y.foreground || x.background != y.background || x.blink != y.blink) {
      return false;
    }
  }
  return a.column == b.column && a.row == b.row && a.visible == b.visible;
}

std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class MaintenanceSession : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the session goes before the directory its program
  // works in. Keep this one declared first.
  TempDir dir;
  std::unique_ptr<PtySession> session;

  // The data files must be in the directory before this call. It returns void because ASSERT_TRUE
  // can only be used in a void function.
  void Start(const std::vector<std::string>& environment = {}) {
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    options.environment = environment;
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  }

  // For tests that make their own records. A test whose files come from another program calls
  // Start directly.
  void StartOn(const std::vector<UserRecord>& users, const std::vector<std::string>& environment = {}) {
    test::WriteDataFiles(dir.Path(), users);
    Start(environment);
  }

  // Also serves as the sign that a command has finished, since the prompt gives way to questions
  // on the same row. Rows count from 1.
  bool WaitForPrompt(int timeoutMs = 15000) {
    return session->WaitUntil([&] { return session->RowText(24).find("ENTER COMMAND") != std::string::npos; },
                              timeoutMs);
  }

  // Length counts cells, not bytes, and the text does not wrap: column + length - 1 has to stay
  // within 80.
  std::string Text(int column, int row, std::size_t length) const {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += session->Cell(column + static_cast<int>(i), row).text;
    return text;
  }

  Screen Snapshot() {
    // The pause comes before the copy so that output still on its way has time to arrive;
    // otherwise a half-drawn screen could be kept as the reference.
    session->Settle(100);
    Screen screen;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) screen.cells.push_back(session->Cell(column, row));
    }
    screen.column = session->CursorColumn();
    screen.row = session->CursorRow();
    screen.visible = session->CursorVisible();
    return screen;
  }

  // Waits until the screen is the one given again, cell for cell, cursor included.
  bool ComesBackTo(const Screen& before) {
    // Each look takes a new snapshot, so a screen caught in the middle of a redraw only fails that
    // look and the wait goes on.
    return session->WaitUntil([&] { return SameCells(Snapshot(), before); });
  }

  // The editor must be at its command prompt, or the q would answer some other question. The exit
  // status is an EXPECT, so checks after this call still run.
  void Quit() {
    session->Send("q");
    EXPECT_EQ(session->WaitExit(), 0);
  }
};

TEST_F(MaintenanceSession, HelpScreensOpenInYellowOnBlueAndGiveTheScreenBackCellForCell) {
  StartOn({MakeUser("Alice Able"), MakeUser("Bob Baker")});
  const Screen before = Snapshot();
  struct Case {
    const char* key;
    const char* line;
    int row;
  };
  // All three cases start from the same screen, so one snapshot serves for each of them, and a
  // screen that left something behind would fail at its own key.
  for (const Case& c : {Case{kF1, "F3  Pack TAMBRELL User File         ALT+F3  Scheduled Event Usage", 13},
                        Case{kAltF3, "C>TBUSERS /N 30 C:\\TB\\DISPLAY", 15},
                        Case{kShiftF3, "C>TBUSERS /C 5", 21}}) {
    SCOPED_TRACE(c.line);
    session->Send(c.key);
    // The screen and the hidden cursor may reach the terminal in two updates.
    ASSERT_TRUE(session->WaitUntil([&] {
      return session->RowText(c.row).find(c.line) != std::string::npos && !session->CursorVisible();
    })) << session->ScreenText();
    // The wait accepts the line anywhere in its row; this pins it to column 9. The 14 characters
    // of the /C line, for example, must fill columns 9 to 22.
    EXPECT_EQ(Text(9, c.row, std::string(c.line).size()), c.line);
    EXPECT_EQ(session->Cell(9, c.row).foreground, 14);
    EXPECT_EQ(session->Cell(9, c.row).background, 1);
    EXPECT_FALSE(session->CursorVisible());
    // An arrow key closes it, and nothing of it reaches the editor.
    session->Send("\x1b[A");
    ASSERT_TRUE(ComesBackTo(before)) << session->ScreenText();
  }
  Quit();
}

TEST_F(MaintenanceSession, ShellGetsTheNormalTerminalWithCtrlCAndTheScreenComesBack) {
  const std::string script = dir.File("shell.sh");
  // The script stands in for the user's shell and records what it was given. Only the output of
  // stty is redirected, since it reads the settings from the terminal on its standard input; $$ is
  // the script's own process.
  const std::string text = "#!/bin/sh\nstty -a > '" + dir.File("stty.txt") + "'\n" +
                           "grep SigIgn /proc/$$/status > '" + dir.File("signals.txt") + "'\n" +
                           "cd /\necho in the shell\nexit 0\n";
  WriteFileBytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  // Without the execute bit the editor could not run the script as a program.
  chmod(script.c_str(), 0700);
  StartOn({MakeUser("Alice Able"), MakeUser("Bob Baker")}, {"SHELL=" + script});
  const Screen before = Snapshot();

  session->Send(kAltJ);
  // The script runs in order, so stty has finished once this file exists. The redirection creates
  // the file before grep fills it, which is why its contents are read only after the screen is
  // back.
  ASSERT_TRUE(session->WaitUntil([&] { return test::FileExists(dir.File("signals.txt")); }));
  ASSERT_TRUE(ComesBackTo(before)) << session->ScreenText();

  std::istringstream words(FileText(dir.File("stty.txt")));
  std::vector<std::string> flags;
  // Whole words are compared because stty writes a flag that is off with a minus in front. A
  // search for a substring would find echo in -echo and in echoe.
  for (std::string word; words >> word;) flags.push_back(word);
  for (const char* flag : {"icanon", "echo", "isig"}) {
    EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << flag;
  }
  // SigIgn: a hexadecimal mask; bit 1 is SIGINT.
  const std::string ignored = FileText(dir.File("signals.txt"));
  // Takes what follows the colon; stoul skips the tab before the digits. A line ending in 0002
  // gives mask 2, so mask & 2 is not zero and the check fails.
  const unsigned long mask = std::stoul(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & 2ul, 0ul) << ignored;

  // Raw again: F1 is read as one key, without Enter.
  session->Send(kF1);
  ASSERT_TRUE(session->WaitForText("Press your favorite key to continue!")) << session->ScreenText();
  session->Send("x");
  ASSERT_TRUE(ComesBackTo(before)) << session->ScreenText();
  Quit();
  // Compared after the exit, to show that the editor leaves the terminal in the mode it found.
  EXPECT_TRUE(e2e::SameTerminalMode(session->TerminalSettings(), session->InitialSettings()));
}

// Today's day number on this host, as the program works it out.
double TodayDayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 131, 4 and 20 become 2031, 5 and 20.
  return DayNumber(TodayText(host::CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}));
}

TEST_F(MaintenanceSession, PackWithPurgeLeavesTheSurvivorsInAllThreeFiles) {
  const std::string maker = PtySession::BinaryPath("tb_make_demo");
  ASSERT_EQ(std::system((maker + " --users 400 --seed 11 '" + dir.Path() + "' > /dev/null").c_str()), 0);
  const std::vector<std::uint8_t> users = ReadFileBytes(dir.File("TBUSERS.DAT"));
  const std::vector<std::uint8_t> messages = ReadFileBytes(dir.File("TBUSERS.MSG"));
  const std::size_t count = users.size() / kUserRecordSize;
  // Record i must belong to the same user in both files, as the loop below copies from both by one
  // index.
  ASSERT_EQ(messages.size() / kLastMessageRecordSize, count);

  // The survivors of a purge of 365 days, worked out from the records' own fields.
  const double today = TodayDayNumber();
  // The exact bytes expected in each file, gathered in the old order, so the comparison at the end
  // also shows that the pack keeps the order of the records.
  std::vector<std::uint8_t> keptUsers, keptMessages, keptPointers;
  for (std::size_t i = 0; i < count; ++i) {
    const UserRecord user = DecodeUserRecord(&users[i * kUserRecordSize]);
    // A record marked deleted goes whatever its date. The limit itself is included: 365 days since
    // the last call is purged, 364 is kept. Only the first 8 characters of the last-on text are
    // the date.
    if (user.deleted != 0 || today - DayNumber(user.lastTimeOn.Text().substr(0, 8)) >= 365) continue;
    // Raw bytes are copied instead of encoding the record again, so a change to any byte of a
    // survivor shows.
    keptUsers.insert(keptUsers.end(), &users[i * kUserRecordSize], &users[(i + 1) * kUserRecordSize]);
    keptMessages.insert(keptMessages.end(), &messages[i * kLastMessageRecordSize],
                        &messages[(i + 1) * kLastMessageRecordSize]);
    // Pointer records are not copied from the old file: each is expected to hold the user's name
    // and defaults for the rest.
    PointerRecord pointer;
    pointer.userName = user.userName;
    keptPointers.resize(keptPointers.size() + kPointerRecordSize);
    // The address is taken after the resize, which may move the buffer.
    EncodePointerRecord(pointer, &keptPointers[keptPointers.size() - kPointerRecordSize]);
  }
  const std::size_t kept = keptUsers.size() / kUserRecordSize;
  // With nobody purged or nobody kept, the comparisons below would prove little, so the demo data
  // must give both.
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, count);

  Start();
  session->Send(kF3);
  ASSERT_TRUE(session->WaitUntil([&] { return session->RowText(24).find("Pack Users File, Correct? [Y/n]") != std::string::npos; }));
  session->Send("y");
  ASSERT_TRUE(session->WaitForText("Would you like to purge inactive users? [Y/n]")) << session->ScreenText();
  session->Send("y");
  ASSERT_TRUE(session->WaitForText("Purge users that haven't called for how many days?")) << session->ScreenText();
  session->Send("365\r");
  // The count covers marked and inactive users together.
  const std::string report = "Purged " + std::to_string(count - kept) + " record(s)!";
  ASSERT_TRUE(session->WaitForText(report, 15000)) << session->ScreenText();
  EXPECT_EQ(session->Cell(29, 19).background, 4);
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();

  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), keptUsers);
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), keptMessages);
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), keptPointers);
  EXPECT_FALSE(test::FileExists(dir.File("TBUSERS.NEW")));
  EXPECT_FALSE(test::FileExists(dir.File("TBUSERS.$EW")));
  // The screen shows the first record, as before the pack (the sysop never moved).
  ASSERT_TRUE(session->WaitUntil([&] {
    return session->RowText(1).find("Record No. 1 of " + std::to_string(kept)) != std::string::npos;
  })) << session->ScreenText();
  Quit();
}

TEST_F(MaintenanceSession, PackAsksFirstWhenAnotherProgramHasTheUserFileOpen) {
  std::vector<UserRecord> users{test::MakeUser("Kept Caller"), test::MakeUser("Marked Caller")};
  users[1].deleted = 1;
  StartOn(users);
  // Read after the start, so the comparison covers only what the refused pack does.
  const std::vector<std::uint8_t> before = ReadFileBytes(dir.File("TBUSERS.DAT"));
  test::HoldingProcess board(dir.File("TBUSERS.DAT"));
  ASSERT_GT(board.Pid(), 0);
  const std::string question =
      "TBUSERS.DAT is in use by sleep (pid " + std::to_string(board.Pid()) + "): pack anyway? [y/N]";
  // The order matters: the refusal must leave both records there, because the y that follows packs
  // the file.
  for (const char* answer : {"n", "y"}) {
    session->Send(kF3);
    ASSERT_TRUE(session->WaitForText("Pack Users File, Correct? [Y/n]")) << session->ScreenText();
    session->Send("y");
    ASSERT_TRUE(session->WaitUntil([&] { return session->RowText(24).find(question) != std::string::npos; }))
        << session->ScreenText();
    session->Send(answer);
    // After n the left side is true and nothing is waited for; after y the purge question must
    // come next.
    ASSERT_TRUE(std::string(answer) == "n" || session->WaitForText("Would you like to purge inactive users? [Y/n]"))
        << session->ScreenText();
    // Declining the purge still drops the record marked deleted, which the size check after the
    // loop relies on.
    if (std::string(answer) == "y") session->Send("n");
    ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
    if (std::string(answer) == "n") {
      EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), before);
    }
  }
  // Two records less the marked one leave the size of one.
  ASSERT_TRUE(session->WaitUntil([&] { return ReadFileBytes(dir.File("TBUSERS.DAT")).size() == kUserRecordSize; }))
      << session->ScreenText();
  Quit();
}

TEST_F(MaintenanceSession, ATerminationDuringThePurgedPopUpsPauseEndsTheEditorAtOnce) {
  std::vector<UserRecord> users{test::MakeUser("Kept Caller"), test::MakeUser("Marked Caller")};
  users[1].deleted = 1;
  StartOn(users);
  session->Send(kF3);
  ASSERT_TRUE(session->WaitForText("Pack Users File, Correct? [Y/n]")) << session->ScreenText();
  session->Send("y");
  ASSERT_TRUE(session->WaitForText("Would you like to purge inactive users? [Y/n]")) << session->ScreenText();
  session->Send("n");
  ASSERT_TRUE(session->WaitForText("Purged 1 record(s)!", 15000)) << session->ScreenText();
  // Taken before the signal is sent, so the measured time covers its delivery and the whole exit.
  // The steady clock is not moved by changes to the system time.
  const auto signalled = std::chrono::steady_clock::now();
  session->Signal(SIGTERM);
  // SIGTERM is 15, so the status is 143. The program has ended here, so there is no Quit.
  EXPECT_EQ(session->WaitExit(), 128 + SIGTERM);
  // The pop-up pauses 2.5 s; the end comes well inside that (a loaded machine's slack).
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(1500));
  // The pack's result is already in place when the report appears, and ending the pause early must
  // not undo it.
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")).size(), kUserRecordSize);
}

// The duplicate search, find, go to and add.
constexpr const char* kF5 = "\x1b[15~";
// The numbers in these sequences skip 16: F5 is 15, F6 is 17 and F7 is 18.
constexpr const char* kF7 = "\x1b[18~";
constexpr const char* kF8 = "\x1b[19~";
constexpr const char* kF9 = "\x1b[20~";
constexpr int kYellow = 14;
constexpr int kWhite = 15;

// Each Ask answers one question and names the next, so a chain of them walks through a dialogue
// and a wrong step fails where it happens.
class UserSearchSession : public MaintenanceSession {
 protected:
  // Sends keys and waits until row 24 holds the text.
  bool Ask(const std::string& keys, const std::string& text) {
    session->Send(keys);
    return session->WaitUntil([&] { return session->RowText(24).find(text) != std::string::npos; });
  }
  // Both rows are checked in the same look, so a new header over an old name does not pass. The
  // name is compared over its own length only, so a longer name that starts the same would match.
  bool ShowsRecord(const std::string& header, const std::string& name) {
    return session->WaitUntil([&] {
      return session->RowText(1).find(header) != std::string::npos && Text(20, 2, name.size()) == name;
    });
  }
  std::vector<std::uint8_t> File(const char* name) const { return ReadFileBytes(dir.File(name)); }
};

TEST_F(UserSearchSession, BirthDatePairShowsBothUsersWithTheDateBlinkingThenTheCount) {
  std::vector<UserRecord> users{MakeUser("Alice Able"), MakeUser("Bob Baker"), MakeUser("Carol Cole")};
  // Records 1 and 3 share a date and record 2 differs, which makes exactly one pair with record 3
  // as its second user.
  users[0].birthDate.Assign("01-01-60");
  users[1].birthDate.Assign("02-02-62");
  users[2].birthDate.Assign("01-01-60");
  StartOn(users);
  session->Send(kF5);
  ASSERT_TRUE(session->WaitForText(">>> Record No. 3 <<<")) << session->ScreenText();
  // The awaited text may arrive before the rest of the window, and the checks below read single
  // cells without waiting.
  session->Settle(100);
  EXPECT_NE(session->RowText(13).find("[ Birth Date Duplications ]"), std::string::npos);
  EXPECT_NE(session->RowText(1).find("Record No. 1 of 3"), std::string::npos);
  EXPECT_EQ(Text(20, 2, 10), "Alice Able");
  EXPECT_TRUE(session->Cell(20, 7).blink);    // the first user's birth date on the record screen
  EXPECT_FALSE(session->Cell(20, 6).blink);   // its phone number does not blink
  // The label with its padding takes 14 cells, columns 8 to 21, so values in the window start at
  // column 22, where the date is read next.
  EXPECT_EQ(Text(8, 16, 24), "   User Name: Carol Cole");
  EXPECT_EQ(Text(22, 21, 8), "01-01-60");
  EXPECT_TRUE(session->Cell(22, 21).blink);   // the second user's, in the window
  EXPECT_EQ(session->Cell(22, 21).foreground, kWhite);
  EXPECT_EQ(session->Cell(22, 21).background, 1);
  EXPECT_FALSE(session->Cell(22, 20).blink);
  EXPECT_EQ(session->Cell(22, 20).foreground, kYellow);
  EXPECT_NE(session->RowText(23).find("Press Your Favorite Key To Continue!"), std::string::npos);

  session->Send("z");
  // Pairs are counted, not users: two users with one date give 1.
  ASSERT_TRUE(session->WaitForText("1 duplicates found!")) << session->ScreenText();
  EXPECT_EQ(session->RowText(16).find("Carol Cole"), std::string::npos);  // the window has gone
  EXPECT_FALSE(session->Cell(20, 7).blink);
  session->Send("z");
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_EQ(session->RowText(19).find("duplicates found"), std::string::npos);
  Quit();
}

TEST_F(UserSearchSession, FindOffersTheNamesHoldingTheFirstNameAndSeekGoesToANumberOrBeeps) {
  StartOn({MakeUser("Bob Baker"), MakeUser("Joanne Miller"), MakeUser("Ann Lee")});
  const std::vector<std::uint8_t> users = File("TBUSERS.DAT");
  ASSERT_TRUE(Ask(kF7, "Enter name:")) << session->ScreenText();
  ASSERT_TRUE(Ask("ann\r", "Enter last name:")) << session->ScreenText();
  // An empty last name is accepted, and the search then goes by the first name alone.
  ASSERT_TRUE(Ask("\r", "Ann, Correct? [Y/n]")) << session->ScreenText();
  // The name is matched inside a word and without regard to case, so ann finds Joanne in record 2
  // before Ann in record 3. Answering n moves on to the next match.
  ASSERT_TRUE(Ask("y", "Are you looking for Joanne Miller, Correct? [Y/n]")) << session->ScreenText();
  ASSERT_TRUE(Ask("n", "Are you looking for Ann Lee, Correct? [Y/n]")) << session->ScreenText();
  session->Send("y");
  ASSERT_TRUE(ShowsRecord("Record No. 3 of 3", "Ann Lee")) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());

  ASSERT_TRUE(Ask(kF8, "Seek which record:")) << session->ScreenText();
  session->Send("1\r");
  ASSERT_TRUE(ShowsRecord("Record No. 1 of 3", "Bob Baker")) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());
  // A bell leaves no mark on the screen, so it is counted in the raw output. Only a rise in the
  // count matters, as earlier steps may have rung it too.
  const auto bells = [&] { return std::count(session->RawOutput().begin(), session->RawOutput().end(), '\a'); };
  const auto bellsBefore = bells();
  ASSERT_TRUE(Ask(kF8, "Seek which record:"));
  // One past the last of the three records; the editor must beep and stay on record 1.
  session->Send("4\r");
  ASSERT_TRUE(session->WaitUntil([&] { return bells() > bellsBefore; })) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());
  EXPECT_NE(session->RowText(1).find("Record No. 1 of 3"), std::string::npos);
  EXPECT_EQ(File("TBUSERS.DAT"), users);
  Quit();
}

TEST_F(UserSearchSession, AddAppendsTheNewUserToEachOfTheThreeFiles) {
  std::vector<UserRecord> users{MakeUser("Bob Baker"), MakeUser("Ann Lee")};
  users[0].defaultProtocol = 5;
  StartOn(users);
  ASSERT_TRUE(Ask(kF9, "Enter name:")) << session->ScreenText();
  // Names are typed in lower case and confirmed with capitals; the checks on the record expect the
  // confirmed form.
  ASSERT_TRUE(Ask("mary jones\r", "Mary Jones, Correct? [Y/n]")) << session->ScreenText();
  ASSERT_TRUE(Ask("y", "Enter password:")) << session->ScreenText();
  ASSERT_TRUE(Ask("blue sky\r", "Blue Sky, Correct? [Y/n]")) << session->ScreenText();
  ASSERT_TRUE(Ask("y", "Enter city, state:")) << session->ScreenText();
  ASSERT_TRUE(Ask("des moines, ia\r", "Des Moines, Ia, Correct? [Y/n]")) << session->ScreenText();
  ASSERT_TRUE(Ask("y", "Enter number ###-###-####:")) << session->ScreenText();
  // No Enter here: the tenth digit completes the number and the dashes are put in by the program.
  // The six digits of the birth date work the same way.
  ASSERT_TRUE(Ask("5155550123", "515-555-0123, Correct? [Y/n]")) << session->ScreenText();
  ASSERT_TRUE(Ask("y", "Enter birth date MM-DD-YY:")) << session->ScreenText();
  ASSERT_TRUE(Ask("030465", "03-04-65, Correct? [Y/n]")) << session->ScreenText();
  ASSERT_TRUE(Ask("y", "Enter new security level:")) << session->ScreenText();
  // Up to the last question the user file must be untouched, so a dialogue left halfway adds
  // nobody.
  EXPECT_EQ(File("TBUSERS.DAT"), test::EncodeUsers(users));
  session->Send("30\r");
  ASSERT_TRUE(ShowsRecord("Record No. 3 of 3", "Mary Jones")) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());

  const std::vector<std::uint8_t> dat = File("TBUSERS.DAT");
  const std::vector<std::uint8_t> ptr = File("TBUSERS.PTR");
  const std::vector<std::uint8_t> msg = File("TBUSERS.MSG");
  // The sizes are asserted first because the code below reads at the offset of the third record in
  // each file.
  ASSERT_EQ(dat.size(), 3 * kUserRecordSize);
  ASSERT_EQ(ptr.size(), 3 * kPointerRecordSize);
  ASSERT_EQ(msg.size(), 3 * kLastMessageRecordSize);
  EXPECT_TRUE(std::equal(dat.begin(), dat.begin() + 2 * kUserRecordSize, test::EncodeUsers(users).begin()));
  const UserRecord added = DecodeUserRecord(&dat[2 * kUserRecordSize]);
  EXPECT_EQ(added.userName.Text(), "Mary Jones");
  EXPECT_EQ(added.password.Text(), "Blue Sky");
  EXPECT_EQ(added.cityState.Text(), "Des Moines, Ia");
  EXPECT_EQ(added.phoneNumber.Text(), "515-555-0123");
  EXPECT_EQ(added.birthDate.Text(), "03-04-65");
  EXPECT_EQ(added.securityLevel, 30);
  EXPECT_EQ(added.defaultProtocol, 5);  // from Bob Baker, on the screen when F9 was pressed
  EXPECT_EQ(added.timeLeft, 60);
  EXPECT_EQ(DecodePointerRecord(&ptr[2 * kPointerRecordSize]).userName.Text(), "Mary Jones");
  // Apart from the name, the new message record must equal a default one.
  LastMessageRecord fresh;
  fresh.userName.Assign("Mary Jones");
  EXPECT_TRUE(DecodeLastMessageRecord(&msg[2 * kLastMessageRecordSize]) == fresh);
  Quit();
}

}  // namespace
}  // namespace tb
