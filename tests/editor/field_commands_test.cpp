/*
 * Plays scripted keys into the record screen's field commands and compares the files, the screen
 * and the record buffer with what each command should leave. EditorSetup holds three users; Open
 * writes them to disk, shows the middle one and registers the commands, and RunCommand then plays
 * one turn of the key loop. Open takes the users as they are at that moment, so a test prepares
 * them first, and changes made afterwards reach the disk only when written there by hand. Expected
 * files come from applying the same change to the users in memory and encoding them all, so one
 * stray byte anywhere fails a test. A command that still wants a key when the script is used up
 * throws KeyScriptExhausted, which some tests use to look at a question while it is open.
 */
#include "editor/field_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/program.h"
#include "editor/editor.h"
#include "editor/record_screen.h"
#include "editor/undo_last_change.h"
#include "host/memory_backend.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using namespace std::string_literals;
using test::EncodeUsers;
using test::MakeUser;
using test::ProgramFixture;
using test::ReadFileBytes;

// A user whose uninterpreted bytes all hold something, so that a write that touched them
// would show.
UserRecord MarkedUser(const std::string& name, int seed) {
  UserRecord user = MakeUser(name);
  // The steps of 3 and 5 give neighbouring bytes different values, so a field moved by one byte
  // shows as well. With seed 1 the first bytes here are 1, 4, 7 and those of reservedE 1, 6, 11;
  // the cast wraps larger sums into a byte.
  for (std::size_t i = 0; i < user.reservedA.size(); ++i) user.reservedA[i] = static_cast<std::uint8_t>(seed + 3 * i);
  for (std::size_t i = 0; i < user.reservedE.size(); ++i) user.reservedE[i] = static_cast<std::uint8_t>(seed + 5 * i);
  user.reservedB = 0xB0;
  user.reservedC = 0xC0;
  user.reservedD = {0xD0, 0xD1};
  // Bytes behind the string lengths carry over as they are.
  for (std::size_t i = user.userName.length; i < 30; ++i) user.userName.bytes[i] = 0xEE;
  // The filling starts at the first byte the text does not use: for SECRET, with length 6, that is
  // indexes 6 to 13.
  for (std::size_t i = user.password.length; i < 14; ++i) user.password.bytes[i] = 0xEF;
  return user;
}

// The value shown at a column of a row: its area up to the end, trailing blanks dropped.
std::string ValueAt(const ProgramFixture& f, int column, int row) {
  // Values start in column 20 or 66. The left ones must be cut at column 50, because the labels of
  // the right half begin behind it and would otherwise be read as part of the value.
  std::string text = f.Row(row, column, column < 66 ? 50 : 80);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Drops the blanks on both sides, so that a centred line can be compared by its text alone. A
// blank row gives an empty string; without the npos check substr would throw on it.
std::string TrimmedRow(const ProgramFixture& f, int row) {
  std::string text = f.Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Three users on the record screen, the middle one current, as the editor leaves them.
struct EditorSetup {
  // The order of the members matters: p is taken from f and e is built on p, so f has to be
  // constructed first and destroyed last.
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};
  std::vector<UserRecord> users{MarkedUser("Alice Able", 1), MarkedUser("Bob Baker", 2),
                                MarkedUser("Carol Cole", 3)};

  // The template has to be drawn after the window is cleared and before the values go between its
  // labels. Index 1 counts from zero and is Bob Baker; if a test has emptied the list, there is no
  // such record and nothing becomes current.
  void Open() {
    f.WriteAndOpenFiles(users);
    p.console.ClearWindow();
    DrawRecordTemplate(p);
    ShowRecord(e, 1, false, kNoKind);
    RegisterFieldCommands(e);
  }

  // One turn of the editor: a key, upper-cased, looked up in the character table.
  void RunCommand(const std::string& keys) {
    // The whole script is queued at once, but only its first key is read here. With "S-5\r" the S
    // selects the command, and the minus, the 5 and Enter wait for the command's own question.
    f.backend.Type(keys);
    const int key = UpperKey(p.console.ReadKey());
    // ASSERT_TRUE returns from this helper alone, which keeps an unregistered entry from being
    // called; the test that called the helper goes on with its own checks.
    ASSERT_TRUE(e.commands.character[key]) << "no command on " << static_cast<char>(key);
    e.commands.character[key](e);
  }

  std::vector<std::uint8_t> UserFileBytes() { return ReadFileBytes(p.names.userFile); }
  std::vector<std::uint8_t> PointerFileBytes() { return ReadFileBytes(p.names.pointerFile); }
  // Writes of any file so far (the field commands but N write TBUSERS.JNL and TBUSERS.DAT alone).
  int Writes() const { return f.fs.Count(test::FileOperation::Write); }

  // Another program changes bytes of the current record on disk that the screen does not
  // show, behind the editor's back (users follows): a command that writes applies only its
  // own change, so they stay either way.
  void AlterCurrentRecordsOnDisk() {
    users[1].reservedE.back() ^= 0xFF;  // the last reserved byte of record 1
    test::WriteFileBytes(p.names.userFile, EncodeUsers(users));
    std::vector<std::uint8_t> pointers = PointerFileBytes();
    // The pointer record of index 1 covers the bytes from kPointerRecordSize to 2 *
    // kPointerRecordSize - 1, so this is the last byte of the current user's entry.
    pointers[2 * kPointerRecordSize - 1] ^= 0xFF;  // behind the name's length
    test::WriteFileBytes(p.names.pointerFile, pointers);
  }
};

// One row of the table: prepare adjusts the current record before it is written to disk, keys are
// played, change describes the expected difference, and column, row and shown say which value to
// look up on the screen. A missing change and a change with an empty body are different claims:
// the first expects no write at all, the second a write that leaves the bytes as they were.
struct FieldCase {
  const char* name;
  std::string keys;
  std::function<void(UserRecord&)> change;  // the change to the current record; empty: no write
  int column;
  int row;
  std::string shown;
  std::function<void(UserRecord&)> prepare = {};
  // One day after the last call of the users as made, so their daily counters show as 0 unless
  // prepare moves that call to this day.
  host::CalendarDate today{1990, 6, 30};
};

// Its date is the default day of FieldCase, so a user with this last call counts as on today and
// the stored daily counters appear on the screen.
constexpr const char* kToday1990 = "06-30-90 09:15";

// Runs each case on a setup of its own and compares both files whole, the number of writes, the
// buffer, the current index and the shown value. The disk is altered after the record was shown,
// so a command that wrote its older copy back would undo that alteration and fail.
TEST(FieldCommands, EachCommandStoresItsFieldAndNothingElse) {
  // Some numbers are picked for what a careless conversion would do. 300 cut to a byte is 300 -
  // 256 = 44, so TO300 must be refused both when 0 is stored and when 44 already is. The switches
  // in the option flags share one byte: from 7, H clears bit 0 and leaves 6, while $ clears bit 2
  // and leaves 3; 0xF2 becomes 0xF3 with the upper bits kept. Input beyond a field's width is
  // dropped, so S12345 stores 1234.
  const std::vector<FieldCase> cases = {
      {"S takes a negative level", "S-5\r", [](UserRecord& u) { u.securityLevel = -5; }, 20, 8, "-5"},
      {"S with the current level writes nothing", "S20\r", {}, 20, 8, "20"},
      {"S compares a negative level with its sign", "S-5\r", {}, 20, 8, "-5",
       [](UserRecord& u) { u.securityLevel = -5; }},
      {"T then O compares a byte above 127 without a sign", "TO200\r", {}, 66, 11, "200",
       [](UserRecord& u) { u.timesOnToday = 200; u.lastTimeOn.Assign(kToday1990); }},
      {"T then O with the current value plus 256 is refused, not stored as it", "TO300\r", {}, 66, 11,
       "44", [](UserRecord& u) { u.timesOnToday = 44; u.lastTimeOn.Assign(kToday1990); }},
      {"S after Esc keeps the level", "S12\x1b", {}, 20, 8, "20"},
      {"S with a lone minus keeps the level", "S-\r", {}, 20, 8, "20"},
      {"S takes four characters at most", "S12345\r", [](UserRecord& u) { u.securityLevel = 1234; }, 20, 8, "1234"},
      {"E with 0 is out of range", "E0\r", {}, 20, 16, "1"},
      {"E with 41 is out of range", "E41\r", {}, 20, 16, "1"},
      {"E with 7", "E7\r", [](UserRecord& u) { u.lastFileArea = 7; }, 20, 16, "7"},
      {"M with 40 is taken", "M40\r", [](UserRecord& u) { u.msgConference = 40; }, 20, 15, "40"},
      {"M with 41 is out of range", "M41\r", {}, 20, 15, "1"},
      {"G with 31", "g31\r", [](UserRecord& u) { u.ansiColor = 31; }, 66, 13, "31"},
      {"G with 38 is out of range", "G38\r", {}, 66, 13, "36"},
      {"@ with 132 and 43", "@132\r43\r",
       [](UserRecord& u) { u.lineLength = 132; u.pageLength = 43; }, 66, 10, "132X43"},
      {"@ with 296 keeps the width, still asks the length", "@296\r30\r",
       [](UserRecord& u) { u.pageLength = 30; }, 66, 10, "80X30"},
      {"@ with 39 and 67 keeps both, still writes", "@39\r67\r", [](UserRecord&) {}, 66, 10, "80X24"},
      {"T then O with 300 is out of range, never stored as 44", "TO300\r", {}, 66, 11, "0",
       [](UserRecord& u) { u.lastTimeOn.Assign(kToday1990); }},
      {"T then O with 255", "TO255\r", [](UserRecord& u) { u.timesOnToday = 255; }, 66, 11, "255",
       [](UserRecord& u) { u.lastTimeOn.Assign(kToday1990); }},
      {"T then M", "TM90\r", [](UserRecord& u) { u.timeLeft = 90; }, 20, 14, "90"},
      {"T then T", "tt1234\r", [](UserRecord& u) { u.timesOn = 1234; }, 66, 14, "1234"},
      {"T then L stores the date at midnight", "TL070190\r",
       [](UserRecord& u) { u.lastTimeOn.Assign("07-01-90 00:00"); }, 20, 5, "07-01-90 00:00"},
      {"T then L left early", "TL07\x1b", {}, 20, 5, "06-29-90 18:30"},
      {"T then L declined", "TL070190n", {}, 20, 5, "06-29-90 18:30"},
      {"D then D with -1 is out of range in 2026", "DD-1\r", {}, 66, 12, "0",
       [](UserRecord& u) { u.lastTimeOn.Assign("03-15-26 08:00"); }, {2026, 3, 15}},
      {"D then D with 99 in 2026", "DD99\r", [](UserRecord& u) { u.downloadsToday = 99; }, 66, 12, "99",
       [](UserRecord& u) { u.lastTimeOn.Assign("03-15-26 08:00"); }, {2026, 3, 15}},
      {"D then B on today", "DB12345678\r", [](UserRecord& u) { u.bytesToday = 12345678; }, 66, 15, "12345678",
       [](UserRecord& u) { u.lastTimeOn.Assign(kToday1990); }},
      {"D then B not on today ends at once", "DB", {}, 66, 15, "0"},
      {"D then N", "DN17\r", [](UserRecord& u) { u.downloads = 17; }, 20, 10, "17"},
      {"D then K takes eight characters", "DK20480000\r", [](UserRecord& u) { u.kDownloaded = 20480000; }, 20,
       12, "20480000"},
      {"U then N", "UN9999\r", [](UserRecord& u) { u.uploads = 9999; }, 20, 9, "9999"},
      {"U then N with a negative count is out of range", "UN-3\r", {}, 20, 9, "0"},
      {"U then K", "UK999\r", [](UserRecord& u) { u.kUploaded = 999; }, 20, 11, "999"},
      {"U skips other keys and judges an extended key's second code (Left arrow: K)", "UZ\0K77\r"s,
       [](UserRecord& u) { u.kUploaded = 77; }, 20, 11, "77"},
      {"U then Q", "Uq", {}, 20, 9, "0"},
      {"C then S with 01-01-80 stores 0", "CS010180\r", [](UserRecord& u) { u.subscriptionDate = 0; }, 20, 13,
       "N/A", [](UserRecord& u) { u.subscriptionDate = test::PackedDate(5, 1, 1995); }},
      {"C then S with a 2026 date", "CS031526\r",
       [](UserRecord& u) { u.subscriptionDate = test::PackedDate(3, 15, 2026); }, 20, 13, "03-15-26"},
      {"C then S declined", "CS031526n", {}, 20, 13, "N/A"},
      {"C then S with 12-31-43, the last date the file holds", "CS123143\r",
       [](UserRecord& u) { u.subscriptionDate = test::PackedDate(12, 31, 2043); }, 20, 13, "12-31-43"},
      {"C then S from 2044 on is out of range, never N/A", "CS010144\r", {}, 20, 13, "05-01-95",
       [](UserRecord& u) { u.subscriptionDate = test::PackedDate(5, 1, 1995); }},
      {"C then B", "cb010270\r", [](UserRecord& u) { u.birthDate.Assign("01-02-70"); }, 20, 7, "01-02-70"},
      {"C then B unfinished", "CB0102\r", {}, 20, 7, "04-12-62"},
      {"C then B declined", "CB010270N", {}, 20, 7, "04-12-62"},
      {"C then N", "CN050190\r", [](UserRecord& u) { u.fileCheckDate.Assign("05-01-90"); }, 66, 16, "05-01-90"},
      {"C then O", "CO120188y", [](UserRecord& u) { u.originalLogOn.Assign("12-01-88"); }, 66, 5, "12-01-88"},
      {"C then Esc", "C\x1b", {}, 20, 7, "04-12-62"},
      {"X turns expert mode on", "X", [](UserRecord& u) { u.expertMode = 1; }, 66, 7, "On"},
      {"X turns a stored 2 off", "X", [](UserRecord& u) { u.expertMode = 0; }, 66, 7, "Off",
       [](UserRecord& u) { u.expertMode = 2; }},
      {"L locks the user out", "l", [](UserRecord& u) { u.lockedOut = 1; }, 66, 8, "Yes"},
      {"& marks the record for deletion", "&", [](UserRecord& u) { u.deleted = 1; }, 66, 9, "Yes"},
      {"\\ turns scroll back off", "\\", [](UserRecord& u) { u.scrollBack = 0; }, 66, 6, "Off"},
      {"H turns hot key off", "H", [](UserRecord& u) { u.optionFlags = 6; }, 66, 3, "Off"},
      {"H turns hot key on, other bits kept", "H", [](UserRecord& u) { u.optionFlags = 0xF3; }, 66, 3, "On",
       [](UserRecord& u) { u.optionFlags = 0xF2; }},
      {"$ turns the more prompt off", "$", [](UserRecord& u) { u.optionFlags = 3; }, 66, 4, "Off"},
      {"A normalises the city", "A  springfield, mo \r\r",
       [](UserRecord& u) { u.cityState.Assign("Springfield, Mo"); }, 20, 3, "Springfield, Mo"},
      {"A declined", "Anew town\rn", {}, 20, 3, "Springfield, IL"},
      {"A with Esc at the confirmation", "Anew town\r\x1b", {}, 20, 3, "Springfield, IL"},
      {"A with Esc at the input", "Anew\x1b", {}, 20, 3, "Springfield, IL"},
      {"A with an empty input", "A\r", {}, 20, 3, "Springfield, IL"},
      {"P with blanks alone", "P   \r", {}, 20, 4, "SECRET"},
      {"P of 20 characters keeps 14, normalised", "Pabcdefghijklmnopqrst\r\r",
       [](UserRecord& u) { u.password.Assign("Abcdefghijklmn"); }, 20, 4, "Abcdefghijklmn"},
      {"# takes a whole number", "#5155550199\r", [](UserRecord& u) { u.phoneNumber.Assign("515-555-0199"); },
       20, 6, "515-555-0199"},
      {"# unfinished", "#51555\r", {}, 20, 6, "515-555-0100"},
      {"# declined", "#5155550199n", {}, 20, 6, "515-555-0100"},
  };

  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorSetup s;
    // Both the day and the prepared record have to be in place before Open, since showing the
    // record already decides from them whether the daily counters appear.
    s.f.clock.date = c.today;
    if (c.prepare) c.prepare(s.users[1]);
    s.Open();
    // Copied before the disk is altered, because the buffer was filled from the earlier bytes. A
    // command that does not commit must leave the buffer in exactly this state.
    const UserRecord shown = s.users[1];
    s.AlterCurrentRecordsOnDisk();
    // Taken after the alteration, so the changed byte in the pointer file is part of what has to
    // survive. The write count is taken here too, which keeps the setup out of the difference.
    const std::vector<std::uint8_t> pointersBefore = s.PointerFileBytes();
    const int writesBefore = s.Writes();

    s.RunCommand(c.keys);

    // The users already contain the byte altered on disk, so the expectation is the outside change
    // plus the command's own.
    std::vector<UserRecord> expected = s.users;
    if (c.change) c.change(expected[1]);
    EXPECT_EQ(s.UserFileBytes(), EncodeUsers(expected));
    // A commit that changes bytes writes the journal's entry first; one that leaves them as
    // they were writes the record alone.
    const bool bytesChanged = c.change && !(expected[1] == s.users[1]);
    // E7 changes a byte and counts two writes, @ with 39 and 67 commits an unchanged record and
    // counts one, and E41 is refused and counts none.
    EXPECT_EQ(s.Writes() - writesBefore, (c.change ? 1 : 0) + (bytesChanged ? 1 : 0));
    EXPECT_EQ(s.PointerFileBytes(), pointersBefore);
    // A commit shows the record as written; no commit leaves the buffer as shown.
    EXPECT_TRUE(s.p.recordBuffer == (c.change ? expected[1] : shown));
    EXPECT_EQ(CurrentIndex(s.p), 1);
    EXPECT_EQ(ValueAt(s.f, c.column, c.row), c.shown);
    // Keys left over would mean that the command ended too early, for instance that @ gave up
    // after a refused width instead of asking for the length.
    EXPECT_EQ(s.f.backend.KeysLeft(), 0u);
  }
}

// Each script is the beginning of a command and stops where the next key is due. One letter shows
// a menu line or a first prompt, a second letter the prompt behind the menu, and "@\r" passes the
// width with an empty answer to reach the question for the length.
TEST(FieldCommands, PromptsAndMenuLinesAsTheSysopSeesThem) {
  struct PromptCase {
    std::string keys;
    std::string row24;
  };
  const std::vector<PromptCase> cases = {
      {"S", "Enter new security level:"},
      {"E", "Enter file area:"},
      {"M", "Enter message conference:"},
      {"G", "Enter ansi color [31..37]:"},
      {"@", "Enter new line length [40..144]:"},
      {"@\r", "Enter new page length [10..66]:"},
      {"A", "Enter city, state:"},
      {"P", "Enter password:"},
      {"N", "Enter name:"},
      {"#", "Enter number ###-###-####:"},
      {"C", "<B>irthdate   <N>ew File Check   <O>riginal Log On   <S>ubscription Date"},
      {"CB", "Enter birthdate MM-DD-YY:"},
      {"CN", "Enter new file check date MM-DD-YY:"},
      {"CO", "Enter original date MM-DD-YY:"},
      {"CS", "Enter subscription date (01-01-80=N/A) MM-DD-YY:"},
      {"T", "<M>inutes Left Today  <T>otal Times On   <O>n Today  <L>ast Time On"},
      {"TM", "Enter time left:"},
      {"TT", "Enter total times on:"},
      {"TO", "Enter times on today:"},
      {"TL", "Enter last time on MM-DD-YY:"},
      {"U", "<N>umber of uploads   <K> Uploaded"},
      {"UN", "Enter number of uploads:"},
      {"UK", "Enter K uploaded:"},
      {"D", "<N>umber of downloads   <K> Downloaded   <D>ownloads today   <B>ytes Today"},
      {"DN", "Enter number of downloads:"},
      {"DK", "Enter K downloaded:"},
      {"DD", "Enter downloads today:"},
      {"DB", "Enter bytes downloaded today:"},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.keys);
    EditorSetup s;
    // DD and DB ask for a number only if the user was on today; with an older last call they would
    // end without a prompt and nothing would be thrown.
    s.users[1].lastTimeOn.Assign(kToday1990);
    s.Open();
    // The command waits for the next key; the script running out shows where it stands.
    EXPECT_THROW(s.RunCommand(c.keys), host::KeyScriptExhausted);
    EXPECT_EQ(TrimmedRow(s.f, 24), c.row24);
    // Centred, one blank behind, the cursor there.
    const int column = (80 - static_cast<int>(c.row24.size())) / 2;
    // "Enter file area:" has 16 characters and so stands in columns 32 to 47, as (80 - 16) / 2 =
    // 32. An odd remainder is rounded down, which puts the line half a column to the left.
    EXPECT_EQ(s.f.Row(24, column, column + static_cast<int>(c.row24.size()) - 1), c.row24);
  }
}

// A value out of range is said on row 24 with its range and a bell; nothing is written (the
// display size goes on to its second question and writes what that changed).
TEST(FieldCommands, AValueOutOfRangeIsRefusedNamingTheRange) {
  struct RefusalCase {
    std::string keys;
    std::string row24;
  };
  // Ranges are tried from both sides: 41 lies above 40, 0 below 1 and -1 below 0. The date
  // 12-31-79 is outside its range whether the year is read as 1979 or as 2079.
  const std::vector<RefusalCase> cases = {
      {"G99\r", "Out of range (31 to 37): nothing written!"},
      {"E41\r", "Out of range (1 to 40): nothing written!"},
      {"M0\r", "Out of range (1 to 40): nothing written!"},
      {"TO300\r", "Out of range (0 to 255): nothing written!"},
      {"TM-1\r", "Out of range (0 to 9999): nothing written!"},
      {"UK-1\r", "Out of range (0 to 99999999): nothing written!"},
      {"DK-5\r", "Out of range (0 to 99999999): nothing written!"},
      {"CS123179\r", "Out of range (01-01-80 to 12-31-43): nothing written!"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.keys);
    EditorSetup s;
    s.Open();
    const std::vector<std::uint8_t> before = s.UserFileBytes();
    const int bells = s.f.backend.Bells();
    s.RunCommand(c.keys);
    EXPECT_EQ(TrimmedRow(s.f, 24), c.row24);
    // The difference is compared and not the total, so a bell from the setup would not matter; a
    // refusal rings exactly once.
    EXPECT_EQ(s.f.backend.Bells(), bells + 1);
    EXPECT_EQ(s.UserFileBytes(), before);
    EXPECT_EQ(s.f.backend.KeysLeft(), 0u);
  }
  // The display size stands apart because it does not end at the refusal. 296 costs one bell and
  // leaves the width at 80, then 30 is taken as the length. Cut to its low byte, 296 would be 40
  // and pass as a width, so the range has to be checked on the full number.
  EditorSetup s;
  s.Open();
  const int bells = s.f.backend.Bells();
  s.RunCommand("@296\r30\r");
  EXPECT_EQ(s.f.backend.Bells(), bells + 1);
  EXPECT_EQ(ValueAt(s.f, 66, 10), "80X30");
}

// With a last call on an earlier day, DD gives a message with the user's name, one bell and a
// pause of 3000 ms instead of asking for a number.
TEST(FieldCommands, DownloadsTodayForAUserNotOnTodayTellsTheSysopAndWritesNothing) {
  EditorSetup s;
  s.users[1].lastTimeOn.Assign("06-29-90 23:59");  // yesterday
  // A count left over from the earlier day: it stays 9 in the file, while the screen shows 0
  // because it does not belong to today.
  s.users[1].downloadsToday = 9;
  s.Open();
  const std::vector<std::uint8_t> before = s.UserFileBytes();
  const int bells = s.f.backend.Bells();
  // pausedMs is a running total, so both commands below are measured from this value.
  const std::int64_t paused = s.f.clock.pausedMs;

  s.RunCommand("DD");

  EXPECT_EQ(TrimmedRow(s.f, 24), "Bob Baker has not used the system today!");
  EXPECT_EQ(s.f.backend.Bells(), bells + 1);
  EXPECT_EQ(s.f.clock.pausedMs - paused, 3000);
  EXPECT_EQ(s.UserFileBytes(), before);
  EXPECT_EQ(ValueAt(s.f, 66, 12), "0");
  EXPECT_EQ(s.f.backend.KeysLeft(), 0u);

  // B ends at once: no message, no bell, no pause; the menu line stays.
  s.RunCommand("DB");
  EXPECT_EQ(TrimmedRow(s.f, 24), "<N>umber of downloads   <K> Downloaded   <D>ownloads today   <B>ytes Today");
  // Bell and pause are still those of the DD before; DB must not have added to either.
  EXPECT_EQ(s.f.backend.Bells(), bells + 1);
  EXPECT_EQ(s.f.clock.pausedMs - paused, 3000);
  EXPECT_EQ(s.UserFileBytes(), before);
}

// The scripts stop just before the answer. Free text needs Enter to reach the question, while the
// number and the dates go on to it by themselves once their last digit is typed, which is why
// those scripts have no "\r".
TEST(FieldCommands, ConfirmationsShowTheValueAsTyped) {
  struct ConfirmCase {
    std::string keys;
    std::string question;
  };
  // The whole normalised password, though only 14 characters are kept; the last call with
  // its time; the subscription date alone.
  const std::vector<ConfirmCase> cases = {
      {"Pabcdefghijklmnopqrst\r", "Abcdefghijklmnopqrst, Correct? [Y/n]"},
      {"Ades moines, ia\r", "Des Moines, Ia, Correct? [Y/n]"},
      {"#5155550199", "515-555-0199, Correct? [Y/n]"},
      {"TL070190", "07-01-90 00:00, Correct? [Y/n]"},
      {"CS031526", "03-15-26, Correct? [Y/n]"},
      {"CB010270", "01-02-70, Correct? [Y/n]"},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.keys);
    EditorSetup s;
    s.Open();
    EXPECT_THROW(s.RunCommand(c.keys), host::KeyScriptExhausted);
    EXPECT_EQ(TrimmedRow(s.f, 24), c.question);
    // The question's own blank and the status line's: the answer goes two columns behind "]".
    const int length = static_cast<int>(c.question.size()) + 1;
    // "03-15-26, Correct? [Y/n]" has 24 characters, 25 with its own blank, so it starts in column
    // (80 - 25) / 2 = 27 and its bracket closes in column 50. Columns 51 and 52 are the two
    // blanks, and the cursor waits in 27 + 25 + 1 = 53.
    const int column = (80 - length) / 2;
    EXPECT_EQ(s.f.Row(24, column, column + length - 2), c.question);
    EXPECT_EQ(s.p.console.Grid().cursorColumn, column + length + 1);
    EXPECT_EQ(s.p.console.Grid().cursorRow, 24);
  }
}

// Two empty answers keep both sizes, yet the command commits, unlike S, which writes nothing when
// the level stays the same.
TEST(FieldCommands, DisplaySizeRewritesTheRecordEvenWhenNothingChanged) {
  EditorSetup s;
  s.Open();
  // Someone else's change on disk behind the editor's back: the commit writes, and keeps it.
  s.users[1].cityState.Assign("Elsewhere, KY");
  // The buffer still holds the old city at this point, so writing it out whole would lose the new
  // one.
  test::WriteFileBytes(s.p.names.userFile, EncodeUsers(s.users));
  const int writesBefore = s.Writes();

  s.RunCommand("@\r\r");

  // One write and not two: the bytes come out the same as on disk, so there is no journal entry.
  EXPECT_EQ(s.Writes() - writesBefore, 1);
  EXPECT_EQ(s.UserFileBytes(), EncodeUsers(s.users));
  // The commit shows the record as it now is on disk, so the outside change appears on the screen
  // too.
  EXPECT_EQ(ValueAt(s.f, 20, 3), "Elsewhere, KY");
  EXPECT_EQ(ValueAt(s.f, 66, 10), "80X24");
  EXPECT_EQ(CurrentIndex(s.p), 1);
}

// Each script is the command key alone. A command that asked for something first would run out of
// keys, and the exception would fail the test.
TEST(FieldCommands, OnAnEmptyUserFileEachCommandSaysThereIsNoRecordAndAsksNothing) {
  for (const char* key : {"X", "N", "S", "C", "@", "#"}) {
    SCOPED_TRACE(key);
    EditorSetup s;
    s.users.clear();
    s.Open();
    // Counted after Open, because showing a record that does not exist rings a bell of its own.
    const int bells = s.f.backend.Bells();

    s.RunCommand(key);

    EXPECT_EQ(TrimmedRow(s.f, 24), "There is no user record to change!");
    EXPECT_EQ(s.f.backend.Bells(), bells + 1);
    EXPECT_TRUE(s.UserFileBytes().empty());
    EXPECT_TRUE(s.PointerFileBytes().empty());
  }
}

// The name command keeps TBUSERS.PTR in step with the record.
class NameCommand : public ::testing::Test {
 protected:
  EditorSetup s;
  // Both files as they are after the outside change. A name that is refused, declined or unchanged
  // has to leave exactly these bytes.
  std::vector<std::uint8_t> usersBefore;
  std::vector<std::uint8_t> pointersBefore;

  void SetUp() override {
    s.Open();
    s.AlterCurrentRecordsOnDisk();
    usersBefore = s.UserFileBytes();
    pointersBefore = s.PointerFileBytes();
  }

  // The files as they must be after the current user got this name.
  void ExpectStored(const std::string& name) {
    std::vector<UserRecord> expected = s.users;
    expected[1].userName.Assign(name);
    EXPECT_EQ(s.UserFileBytes(), EncodeUsers(expected));
    // Starts from the earlier pointer file and replaces the entry at index 1 alone, so the entries
    // of the two neighbours are checked byte for byte.
    std::vector<std::uint8_t> pointers = pointersBefore;
    PointerRecord pointer;
    // The entry takes the name field of the expected user record, which holds both files to the
    // same name, cut to the same length.
    pointer.userName = expected[1].userName;
    EncodePointerRecord(pointer, &pointers[kPointerRecordSize]);
    EXPECT_EQ(s.PointerFileBytes(), pointers);
    EXPECT_EQ(ValueAt(s.f, 20, 2), name);
    EXPECT_EQ(CurrentIndex(s.p), 1);
    EXPECT_EQ(s.f.backend.KeysLeft(), 0u);
  }

  void ExpectNothingWritten() {
    EXPECT_EQ(s.UserFileBytes(), usersBefore);
    EXPECT_EQ(s.PointerFileBytes(), pointersBefore);
    // The buffer is checked as well as the files: a name that was typed but not accepted must not
    // stay behind in memory.
    EXPECT_EQ(s.p.recordBuffer.userName.Text(), "Bob Baker");
    EXPECT_EQ(s.f.backend.KeysLeft(), 0u);
  }
};

// The first Enter ends the name and the second accepts the question, which row 24 then answers
// with Yes. The outer blanks are gone and each word starts with a capital before the question is
// asked.
TEST_F(NameCommand, TypedLowerCaseWithOuterBlanksIsStoredCapitalisedInBothFiles) {
  s.RunCommand("N  john smith  \r\r");
  EXPECT_EQ(TrimmedRow(s.f, 24), "John Smith, Correct? [Y/n]  Yes!");
  ExpectStored("John Smith");
}

TEST_F(NameCommand, ASingleWordAsksForTheLastName) {
  s.f.backend.Type("Njohn\r");
  // The empty script adds no keys; the N queued just before is read as the command. The run ends
  // in the exception at the second question, so the next one types the name again from the start,
  // this time in capitals with the same result.
  EXPECT_THROW(s.RunCommand(""), host::KeyScriptExhausted);
  EXPECT_EQ(TrimmedRow(s.f, 24), "Enter last name:");
  s.RunCommand("NJOHN\rSMITH\r\r");
  ExpectStored("John Smith");
}

// The second Enter is the empty answer to the question for the last name, and y confirms. The
// stored name must have no blank behind the first name.
TEST_F(NameCommand, AnEmptyLastNameLeavesTheFirstNameAlone) {
  s.RunCommand("Ncher\r\ry");
  EXPECT_EQ(TrimmedRow(s.f, 24), "Cher, Correct? [Y/n]  Yes!");
  ExpectStored("Cher");
}

// The typed name is compared after it was capitalised, so lower case still counts as the current
// name. A question would find no key left and throw.
TEST_F(NameCommand, TheCurrentNameEndsWithoutAQuestion) {
  s.RunCommand("Nbob baker\r");
  ExpectNothingWritten();
}

// The script's second Enter has to be used up too, since ExpectNothingWritten allows no key to
// remain.
TEST_F(NameCommand, ANameOfAnotherUserIsRefused) {
  const int bells = s.f.backend.Bells();
  s.RunCommand("Nalice able\r\r");
  EXPECT_EQ(TrimmedRow(s.f, 24), "Alice Able, is already used!");
  EXPECT_EQ(s.f.backend.Bells(), bells + 1);
  ExpectNothingWritten();
}

// The full name has 39 characters; the first 30 end in "Montgom", and these are what both files
// and the screen must hold.
TEST_F(NameCommand, ALongNameIsConfirmedWholeAndStoredCutTo30) {
  s.RunCommand("Nmaximiliano\rvanderbilt-montgomery-smith\r\r");
  EXPECT_EQ(TrimmedRow(s.f, 24), "Maximiliano Vanderbilt-Montgomery-Smith, Correct? [Y/n]  Yes!");
  ExpectStored("Maximiliano Vanderbilt-Montgom");
}

// Uses its own setup, because the first user has to be changed before Open and the NameCommand
// fixture has opened its files by then. The separate suite name is needed as well: GoogleTest does
// not allow TEST and TEST_F under the same one.
TEST(NameCommandCut, ALongNameThatIsAnotherUsersAfterTheCutIsRefused) {
  // Two users must never share a name in TBUSERS.PTR, whatever was typed behind it.
  EditorSetup other;
  // Exactly the 30 characters that the name typed below is cut to, so the clash appears only if
  // the cut name is compared.
  other.users[0] = MarkedUser("Maximiliano Vanderbilt-Montgom", 1);
  other.Open();
  const std::vector<std::uint8_t> users = other.UserFileBytes();
  const std::vector<std::uint8_t> pointers = other.PointerFileBytes();
  other.RunCommand("Nmaximiliano\rvanderbilt-montgomery-smith\r\r");
  EXPECT_EQ(TrimmedRow(other.f, 24), "Maximiliano Vanderbilt-Montgom, is already used!");
  EXPECT_EQ(other.UserFileBytes(), users);
  EXPECT_EQ(other.PointerFileBytes(), pointers);
}

TEST_F(NameCommand, CtrlZSetsTheNameBackInBothFiles) {
  // The BBS finds users by TBUSERS.PTR: the name taken back leaves the new one free again.
  s.RunCommand("Nzed newname\r\r");
  ExpectStored("Zed Newname");
  UndoLastChange(s.e);
  // The message names the record as it was called before the undo, then the value taken back and
  // the one restored.
  EXPECT_EQ(TrimmedRow(s.f, 24), "Set back User Name of Zed Newname: Zed Newname -> Bob Baker");
  EXPECT_EQ(s.UserFileBytes(), usersBefore);
  const std::vector<std::uint8_t> pointers = s.PointerFileBytes();
  // The size has to be certain before the entry at index 1 is read through a raw pointer.
  ASSERT_EQ(pointers.size(), 3 * kPointerRecordSize);
  EXPECT_EQ(DecodePointerRecord(&pointers[kPointerRecordSize]).userName.Text(), "Bob Baker");
  // Only works if the undo freed the name: had the pointer file kept it, the command would answer
  // that it is already used.
  s.RunCommand("Nzed newname\r\r");
  ExpectStored("Zed Newname");
}

// All scripts run on the same setup, which is possible because none of them may change anything.
// They leave the command at the question with n or Esc, at the name with Esc, and through a name
// that is empty or made of blanks.
TEST_F(NameCommand, DeclinedEscapedOrEmptyWritesNothing) {
  for (const std::string keys : {"Nnew name\rn", "Nnew name\r\x1b", "N\x1b", "N\r", "N   \r", "Nnew\x1b"}) {
    SCOPED_TRACE(keys);
    s.RunCommand(keys);
    ExpectNothingWritten();
  }
}

}  // namespace
}  // namespace tb
