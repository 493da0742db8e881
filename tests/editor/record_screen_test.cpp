/*
 * Checks the record screen cell by cell: where labels and values stand, which attribute they
 * carry, and what showing or committing a record does to the buffer and the user file. A test
 * writes its users through a ProgramFixture, shows one by its index from zero and reads the rows
 * back by column. Showing a record leaves the file alone, though the buffer may differ from it,
 * since a subscription date that counts as none is set to 0 there and reaches the disk with the
 * next commit. Tests that loop over stored values or dates build a new fixture for each case, so
 * no screen content, bell or current record carries over.
 */
#include "editor/record_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::MakeUser;
using test::ProgramFixture;

// Screen attributes as in text mode: the low four bits are the foreground colour and bit 7 makes
// the cell blink, so kBlink is kValue with 0x80 added.
constexpr std::uint8_t kLabel = 0x0E;
constexpr std::uint8_t kValue = 0x0F;
constexpr std::uint8_t kBlink = 0x8F;

// The DOS packed date-time of a date and a time.
std::int32_t Packed(int year, int month, int day, int hour, int minute) {
  // The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0. For February 14,
  // 1990 that is 5120 + 64 + 14 = 5198, or 0x144E.
  const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  // Hours start at bit 11 and minutes at bit 5; the seconds below them stay 0. 9:30 gives 18432 +
  // 960 = 19392, or 0x4BC0.
  const std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5));
  // Put together without a sign, because a year from 2044 on sets the top bit: (2044 - 1980) << 9
  // is already 0x8000. As a signed number such a date is negative, and the screen treats a
  // negative date as none.
  return static_cast<std::int32_t>((date << 16) | time);
}

// The names count from 1 like the record numbers on the screen, so "User 1" is the record at index
// 0.
std::vector<UserRecord> NumberedUsers(int count) {
  std::vector<UserRecord> users;
  for (int i = 1; i <= count; ++i) users.push_back(MakeUser("User " + std::to_string(i)));
  return users;
}

// The value written at a column of a row: the cells up to the end of its area, trailing
// blanks dropped.
std::string ValueAt(const ProgramFixture& f, int column, int row) {
  // Left values own columns 20 to 50 and right ones 66 to 80. The left area is one column wider
  // than the longest text of 30 characters, which ends in column 49.
  std::string text = f.Row(row, column, column < 66 ? 50 : 80);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Gives each test one program with an editor on it. The members are built in this order because
// each one needs the one before.
class RecordScreenTest : public ::testing::Test {
 protected:
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};

  // The user is alone in the file and so appears as record 1 of 1. The template is not drawn, so a
  // test that reads labels has to draw it itself.
  void ShowOne(const UserRecord& user, bool highlight = false, DuplicateKind kind = kNoKind) {
    f.WriteAndOpenFiles({user});
    ShowRecord(e, 0, highlight, kind);
  }
};

TEST_F(RecordScreenTest, TemplateLabelsStandOnTheirColonsInYellow) {
  f.WriteAndOpenFiles(NumberedUsers(3));
  p.console.ClearWindow();
  DrawRecordTemplate(p);

  // The number is 0 because the template is drawn before any record has been shown; the total
  // already comes from the opened file.
  EXPECT_EQ(f.Row(1, 30, 46), "Record No. 0 of 3");
  // The widths add up to the colon columns: 8 + 10 = 18 for the left label, then 37 blanks and 9
  // characters reach 64.
  EXPECT_EQ(f.Row(2, 1, 64), std::string(8, ' ') + "User Name:" + std::string(37, ' ') + "Protocol:");
  EXPECT_EQ(f.Row(13, 1, 64), "Subscription Date:" + std::string(35, ' ') + "Ansi Color:");
  EXPECT_EQ(f.Row(16, 1, 64), "   Last File Area:" + std::string(35, ' ') + "File Check:");
  for (int row = 2; row <= 16; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(f.Row(row, 18, 18), ":");
    EXPECT_EQ(f.Row(row, 64, 64), ":");
    EXPECT_EQ(f.AttributeAt(18, row), kLabel);
    EXPECT_EQ(f.AttributeAt(64, row), kLabel);
  }
  EXPECT_EQ(f.Row(25), "F1 Help" + std::string(73, ' '));
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(f.AttributeAt(column, 25), 0x1F) << column;
  // Drawing ends with the white of the values set, not the yellow of the labels or the colours of
  // the help line.
  EXPECT_EQ(p.console.Attribute(), kValue);
  EXPECT_NE(p.console.Grid().cursorShape, host::CursorShape::Hidden);
}

// Covers both value columns of rows 2 to 16 with values that tell the fields apart. Among them are
// negative numbers, the largest 32-bit number and 255 in the colour, which would come out as -1 if
// the byte were read with a sign.
TEST_F(RecordScreenTest, EveryValueInItsPlaceInWhite) {
  UserRecord user = MakeUser("Ann Example", "Ames, IA", "PASS1");
  user.securityLevel = -5;
  user.uploads = -1;
  user.downloads = 2147483647;
  user.kUploaded = 12;
  user.kDownloaded = 34;
  user.subscriptionDate = Packed(1990, 2, 14, 9, 30);
  user.timeLeft = 45;
  user.msgConference = 3;
  user.lastFileArea = 7;
  user.defaultProtocol = 2;
  user.optionFlags = 0x04;  // more prompt only
  user.scrollBack = 0;
  user.expertMode = 9;  // any non-zero byte is on
  user.lineLength = 132;
  user.pageLength = 43;
  user.ansiColor = 255;
  user.timesOn = 321;
  ShowOne(user);

  struct Expected {
    int column, row;
    std::string text;
  };
  // The flags hold 0x04 alone, so row 3 shows Off and row 4 On. Rows 11, 12 and 15 show 0 because
  // the last call was not today.
  const std::vector<Expected> cases = {
      {20, 2, "Ann Example"},      {66, 2, "Xmodem Checksum"},
      {20, 3, "Ames, IA"},         {66, 3, "Off"},
      {20, 4, "PASS1"},            {66, 4, "On"},
      {20, 5, "06-29-90 18:30"},   {66, 5, "01-15-88"},
      {20, 6, "515-555-0100"},     {66, 6, "Off"},
      {20, 7, "04-12-62"},         {66, 7, "On"},
      {20, 8, "-5"},               {66, 8, "No"},
      {20, 9, "-1"},               {66, 9, "No"},
      {20, 10, "2147483647"},      {66, 10, "132X43"},
      {20, 11, "12"},              {66, 11, "0"},
      {20, 12, "34"},              {66, 12, "0"},
      {20, 13, "02-14-90"},        {66, 13, "255"},
      {20, 14, "45"},              {66, 14, "321"},
      {20, 15, "3"},               {66, 15, "0"},
      {20, 16, "7"},               {66, 16, "12-09-89"},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValueAt(f, c.column, c.row), c.text);
    EXPECT_EQ(f.AttributeAt(c.column, c.row), kValue);
  }
  EXPECT_EQ(f.Row(1, 30, 46), "Record No. 1 of 1");
  EXPECT_EQ(f.Row(2, 66, 80), "Xmodem Checksum");  // the longest name ends in column 80
}

// The labels and value texts of the field table are the screen's own: each labelled field
// stands beside its label with the text UserFieldText gives it.
TEST_F(RecordScreenTest, EachLabelledFieldShowsItsValueText) {
  f.clock.date = {1990, 6, 29};  // the day of MakeUser's last call: the daily counters show
  UserRecord user = MakeUser("Ann Example", "Ames, IA", "PASS1");
  user.subscriptionDate = Packed(1990, 2, 14, 9, 30);
  user.defaultProtocol = 4;
  user.lockedOut = 1;
  user.lineLength = 132;
  user.pageLength = 43;
  user.timesOnToday = 4;
  user.downloadsToday = 250;
  user.bytesToday = 123456;
  f.WriteAndOpenFiles({user});
  DrawRecordTemplate(p);
  ShowRecord(e, 0, false, kNoKind);
  // Labels are pushed to the right against their colon, so only blanks in front have to go. In a
  // blank stretch nothing is found, and erase then empties the string.
  const auto trimmed = [](std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    return text;
  };
  int labelled = 0;
  for (const UserField& field : kUserRecordFields) {
    if (field.label == nullptr || field.kind == FieldKind::kOptionBits) continue;
    SCOPED_TRACE(field.name);
    const std::string label = std::string(field.label) + ":";
    int found = 0;
    for (int row = 2; row <= 16; ++row) {
      // Left labels lie within columns 1 to 18 and right ones within 51 to 64, each range ending
      // on the colon. The value starts two columns behind it, in 20 or 66.
      for (const auto& [from, to] : {std::pair{1, 18}, std::pair{51, 64}}) {
        if (trimmed(f.Row(row, from, to)) != label) continue;
        ++found;
        EXPECT_EQ(ValueAt(f, to + 2, row), UserFieldText(field, e.shownRecord.data()));
      }
    }
    // Fails for a label that is missing as well as for one that appears twice.
    EXPECT_EQ(found, 1);
    ++labelled;
  }
  // Without this count the test would also pass if the loop skipped every field of the table.
  EXPECT_EQ(labelled, 29);
}

// The counters stay stored whatever the date; the screen replaces them with 0 when the last call
// was on another day. The call of a year ago shows that the year has to match as well as month and
// day, and the time of day plays no part.
TEST_F(RecordScreenTest, DailyCountersShowOnlyForACallOfToday) {
  struct Case {
    host::CalendarDate today;
    std::string lastTimeOn;
    bool shown;
  };
  const std::vector<Case> cases = {
      {{1990, 6, 30}, "06-29-90 23:59", false},  // yesterday
      {{1990, 6, 30}, "06-30-90 08:15", true},
      {{1990, 6, 30}, "06-30-89 08:15", false},  // a year ago to the day
      {{2026, 3, 5}, "03-05-26 10:00", true},     // two-digit years go on after 1999
      {{2000, 1, 1}, "01-01-00 00:01", true},
      {{2026, 3, 5}, "03-04-26 10:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastTimeOn);
    ProgramFixture g;
    g.clock.date = c.today;
    UserRecord user = MakeUser("Daily User");
    user.lastTimeOn.Assign(c.lastTimeOn);
    user.timesOnToday = 4;
    user.downloadsToday = 250;
    user.bytesToday = 123456;
    g.WriteAndOpenFiles({user});
    Editor editor(g.P());
    ShowRecord(editor, 0, false, kNoKind);
    EXPECT_EQ(ValueAt(g, 66, 11), c.shown ? "4" : "0");
    EXPECT_EQ(ValueAt(g, 66, 12), c.shown ? "250" : "0");
    EXPECT_EQ(ValueAt(g, 66, 15), c.shown ? "123456" : "0");
  }
}

TEST_F(RecordScreenTest, SubscriptionDateAtOrBeforeTheDosEpochIsNone) {
  struct Case {
    std::int32_t stored;
    std::string shown;
    std::int32_t inBuffer;
  };
  // 0x00210000 has the date word 33, month 1 shifted by 5 plus day 1, which is the first day the
  // format can express, at midnight. That value and anything below it count as none, while two
  // minutes later, 0x00210040, is shown as a date.
  const std::vector<Case> cases = {
      {0, "N/A", 0},
      {-1, "N/A", 0},
      {static_cast<std::int32_t>(0x80000000u), "N/A", 0},
      {0x00210000, "N/A", 0},                                                // 01-01-80 00:00
      {Packed(1980, 1, 1, 0, 2), "01-01-80", Packed(1980, 1, 1, 0, 2)},
      {Packed(2026, 3, 5, 12, 0), "03-05-26", Packed(2026, 3, 5, 12, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown + " " + std::to_string(c.stored));
    ProgramFixture g;
    UserRecord user = MakeUser("Subscriber");
    user.subscriptionDate = c.stored;
    g.WriteAndOpenFiles({user});
    Editor editor(g.P());
    ShowRecord(editor, 0, false, kNoKind);
    EXPECT_EQ(ValueAt(g, 20, 13), c.shown);
    // The buffer holds 0 for each date shown as none, whatever the file has.
    EXPECT_EQ(g.P().recordBuffer.subscriptionDate, c.inBuffer);
    // Showing writes nothing: the file keeps what it held.
    EXPECT_EQ(test::ReadFileBytes(g.P().names.userFile), test::EncodeUsers({user}));
  }
}

TEST_F(RecordScreenTest, ProtocolNames) {
  // Names exist for 1 to 5 and for 10. The other values probe the gap between them, the first code
  // behind 10, both ends of the positive range and a negative code.
  const std::vector<std::pair<std::int16_t, std::string>> cases = {
      {0, "None"},  {1, "Ascii"},           {2, "Xmodem Checksum"}, {3, "Xmodem CRC"},
      {4, "1K-Xmodem"}, {5, "SEAlink Derived"}, {6, "None"},        {9, "None"},
      {10, "Telink"}, {11, "None"},         {32767, "None"},        {-1, "None"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(ProtocolName(code), name) << code;

  UserRecord user = MakeUser("Telink User");
  user.defaultProtocol = 10;
  ShowOne(user);
  EXPECT_EQ(ValueAt(f, 66, 2), "Telink");
}

// The dashes must be the third and the sixth character, and nothing else is looked at. "1-2-3-45"
// has the right length but its dashes elsewhere, while "ab-cd-ef" passes without a single digit.
TEST_F(RecordScreenTest, OriginalLogOnNeedsItsDashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12-09-89", "12-09-89"}, {"12/09/89", "Unknown"}, {"", "Unknown"},
      {"12-09", "Unknown"},     {"1-2-3-45", "Unknown"}, {"ab-cd-ef", "ab-cd-ef"},
  };
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    ProgramFixture g;
    UserRecord user = MakeUser("Logger");
    user.originalLogOn.Assign(stored);
    g.WriteAndOpenFiles({user});
    Editor editor(g.P());
    ShowRecord(editor, 0, false, kNoKind);
    EXPECT_EQ(ValueAt(g, 66, 5), shown);
  }
}

// A value blinks when highlighting is on and the kind names its field; either one alone changes
// nothing. The cast 4 stands for a kind that matches none of the three fields.
TEST_F(RecordScreenTest, OnlyTheSelectedFieldBlinks) {
  struct Case {
    bool highlight;
    DuplicateKind kind;
    int blinkingRow;  // 0: none
  };
  const std::vector<Case> cases = {
      {true, kPasswordKind, 4}, {true, kBirthDateKind, 7}, {true, kPhoneKind, 6},
      {false, kBirthDateKind, 0}, {true, kNoKind, 0},      {true, static_cast<DuplicateKind>(4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.highlight ? " on" : " off"));
    ProgramFixture g;
    g.WriteAndOpenFiles({MakeUser("Blinker")});
    Editor editor(g.P());
    ShowRecord(editor, 0, c.highlight, c.kind);
    for (int row = 2; row <= 16; ++row) {
      const std::uint8_t expected = row == c.blinkingRow ? kBlink : kValue;
      EXPECT_EQ(g.AttributeAt(20, row), expected) << row;
      EXPECT_EQ(g.AttributeAt(66, row), kValue) << row;
    }
    if (c.blinkingRow != 0) {
      // Only the value blinks, not the cell behind it.
      const int end = 20 + static_cast<int>(ValueAt(g, 20, c.blinkingRow).size());
      // The birth date 04-12-62 fills columns 20 to 27, so column 28 is the one tested. Only the
      // blink bit is masked out, since the colour of that cell does not matter here.
      EXPECT_EQ(g.AttributeAt(end, c.blinkingRow) & 0x80, 0);
    }
  }
}

// These two values blink on their own: ShowOne passes no highlight and no kind here.
TEST_F(RecordScreenTest, LockedOutAndDeletionYesBlink) {
  UserRecord user = MakeUser("Locked Out");
  user.lockedOut = 1;
  user.deleted = 1;
  ShowOne(user);
  EXPECT_EQ(ValueAt(f, 66, 8), "Yes");
  EXPECT_EQ(ValueAt(f, 66, 9), "Yes");
  for (int column = 66; column <= 68; ++column) {
    EXPECT_EQ(f.AttributeAt(column, 8), kBlink);
    EXPECT_EQ(f.AttributeAt(column, 9), kBlink);
  }
  EXPECT_EQ(f.AttributeAt(66, 10), kValue);  // white again after the Yes
  EXPECT_EQ(p.console.Attribute(), kValue);
}

TEST_F(RecordScreenTest, AShorterRecordLeavesNoRemains) {
  UserRecord longer = MakeUser(std::string(30, 'W'), std::string(30, 'C'), "LONGPASSWORD14");
  longer.defaultProtocol = 2;  // "Xmodem Checksum"
  longer.lineLength = 132;
  longer.pageLength = 143;
  // Eleven characters with the sign, so the single 0 of the next record has ten cells to clear.
  longer.uploads = -2147483647;
  UserRecord shorter = MakeUser("Al", "X", "P");
  shorter.defaultProtocol = 0;
  f.WriteAndOpenFiles({longer, shorter});

  ShowRecord(e, 0, false, kNoKind);
  EXPECT_EQ(f.Row(2, 20, 49), std::string(30, 'W'));  // a 30-character name ends in column 49
  EXPECT_EQ(f.Row(2, 50, 50), " ");
  ShowRecord(e, 1, false, kNoKind);
  // The area from column 20 to 50 has 31 cells, two for the name and 29 that must be blank again.
  EXPECT_EQ(f.Row(2, 20, 50), "Al" + std::string(29, ' '));
  EXPECT_EQ(f.Row(3, 20, 50), "X" + std::string(30, ' '));
  EXPECT_EQ(f.Row(4, 20, 50), "P" + std::string(30, ' '));
  EXPECT_EQ(f.Row(9, 20, 50), "0" + std::string(30, ' '));
  EXPECT_EQ(f.Row(2, 65, 80), " None           ");
  EXPECT_EQ(f.Row(10, 65, 80), " 80X24          ");
  EXPECT_EQ(f.Row(17, 20, 50), std::string(31, ' '));
  // The labels between the areas stay.
  EXPECT_EQ(f.Row(2, 51, 64), std::string(14, ' '));
}

// Sent to the screen as ordinary output, a carriage return would jump back over the label, a
// backspace would overwrite the text before it and "\a" would ring the bell. Each of these bytes
// has to take one cell like any other character.
TEST_F(RecordScreenTest, ControlBytesInAStoredTextAreShownInTheirOwnCells) {
  UserRecord damaged = MakeUser("Ann\rX\nY", "Ames\b\bZZ", "PW\a");
  damaged.fileCheckDate.Assign("\r12-09-8");
  f.WriteAndOpenFiles({damaged});
  p.console.ClearWindow();
  DrawRecordTemplate(p);
  // The labels are copied before the record is shown, so that the comparison below notices a value
  // that ran back into them.
  const std::string labels2 = f.Row(2, 1, 19);
  const std::string labels3 = f.Row(3, 1, 19);

  ShowRecord(e, 0, false, kNoKind);
  EXPECT_EQ(f.Row(2, 20, 26), "Ann\rX\nY");
  EXPECT_EQ(f.Row(3, 20, 27), "Ames\b\bZZ");
  EXPECT_EQ(f.Row(4, 20, 22), "PW\a");
  EXPECT_EQ(f.Row(16, 66, 73), "\r12-09-8");
  EXPECT_EQ(f.AttributeAt(23, 2), kValue);
  // The labels stay, nothing beeps, and every other value is where it belongs.
  EXPECT_EQ(f.Row(2, 1, 19), labels2);
  EXPECT_EQ(f.Row(3, 1, 19), labels3);
  EXPECT_EQ(f.Row(16, 51, 64), "   File Check:");
  EXPECT_EQ(f.backend.Bells(), 0);
  EXPECT_EQ(ValueAt(f, 20, 5), "06-29-90 18:30");
  EXPECT_EQ(ValueAt(f, 66, 2), "Xmodem CRC");
}

TEST_F(RecordScreenTest, ShowingPastTheEndOnlyBeeps) {
  f.WriteAndOpenFiles(NumberedUsers(3));
  ShowRecord(e, 2, false, kNoKind);
  EXPECT_EQ(f.Row(1, 30, 46), "Record No. 3 of 3");
  EXPECT_EQ(CurrentIndex(p), 2);

  // Full copies of screen and buffer, since both calls below must leave them untouched. Index 3 is
  // the first behind the three records; 65535 would be -1 in a signed 16-bit number and must be
  // refused all the same.
  const host::ScreenGrid before = p.console.Grid();
  const UserRecord buffer = p.recordBuffer;
  ShowRecord(e, 3, false, kNoKind);
  ShowRecord(e, 65535, false, kNoKind);
  EXPECT_EQ(f.backend.Bells(), 2);
  EXPECT_EQ(p.console.Grid(), before);
  EXPECT_EQ(p.recordBuffer, buffer);
  EXPECT_EQ(CurrentIndex(p), 2);
}

TEST_F(RecordScreenTest, EmptyFileShowsNothingAndCommitBeepsTwice) {
  f.WriteAndOpenFiles({});
  p.console.ClearWindow();
  ShowRecord(e, 0, false, kNoKind);
  EXPECT_EQ(f.backend.Bells(), 1);
  // With no record to show there is no current one, and the index stays at -1.
  EXPECT_EQ(CurrentIndex(p), -1);

  p.recordBuffer = MakeUser("Nobody");
  CommitCurrentRecord(e);
  // Two more bells, one for a write that has no record to go to and one for showing it again. The
  // filled buffer must not be appended to the file as a new record either.
  EXPECT_EQ(f.backend.Bells(), 3);
  EXPECT_TRUE(test::ReadFileBytes(p.names.userFile).empty());
  EXPECT_EQ(CurrentIndex(p), -1);
}

TEST_F(RecordScreenTest, CommitWritesTheWholeRecordAndShowsItAgain) {
  std::vector<UserRecord> users = NumberedUsers(8);
  users[5].subscriptionDate = -7;  // shown as none, zeroed in memory
  f.WriteAndOpenFiles(users);
  ShowRecord(e, 5, false, kNoKind);
  // Changes the buffer alone; the file gets the new level with the commit.
  p.recordBuffer.securityLevel = 99;
  CommitCurrentRecord(e);

  // The position is one past index 5, since the record just handled is the last thing that moved
  // it.
  EXPECT_EQ(p.userFile.Position(), 6);
  EXPECT_EQ(ValueAt(f, 20, 8), "99");
  EXPECT_EQ(f.Row(1, 30, 46), "Record No. 6 of 8");
  users[5].securityLevel = 99;
  // The -7 on disk is replaced as well, because the commit writes the whole buffer and showing the
  // record had already set the date to 0 there.
  users[5].subscriptionDate = 0;
  EXPECT_EQ(test::ReadFileBytes(p.names.userFile), test::EncodeUsers(users));
  EXPECT_EQ(f.backend.Bells(), 0);
}

TEST_F(RecordScreenTest, WriteOutsideTheFileBeepsAndWritesNothing) {
  const std::vector<UserRecord> users = NumberedUsers(2);
  f.WriteAndOpenFiles(users);
  ShowRecord(e, 0, false, kNoKind);
  p.recordBuffer.securityLevel = 1;
  // One index before the file, one just behind its two records and one far out. Each rings once
  // and leaves the position where showing index 0 put it.
  WriteRecordAt(e, -1);
  WriteRecordAt(e, 2);
  WriteRecordAt(e, 32767);
  EXPECT_EQ(f.backend.Bells(), 3);
  EXPECT_EQ(p.userFile.Position(), 1);
  EXPECT_EQ(test::ReadFileBytes(p.names.userFile), test::EncodeUsers(users));

  WriteRecordAt(e, 1);
  EXPECT_EQ(p.userFile.Position(), 2);
  EXPECT_EQ(p.recordBuffer.userName.Text(), "User 1");  // the buffer stays
  // The buffer came from the first user, so writing it at index 1 turns the second record into a
  // copy of the first with level 1. The first record keeps its old level, since the change was
  // never written there.
  std::vector<UserRecord> expected = {users[0], users[0]};
  expected[1].securityLevel = 1;
  EXPECT_EQ(test::ReadFileBytes(p.names.userFile), test::EncodeUsers(expected));
}

}  // namespace
}  // namespace tb
