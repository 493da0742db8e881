/*
 * Drives the keyboard prompts, status line, popups, printer check and cursor helpers with a queue
 * of fake keys, and compares what they return with what they wrote. Output is looked at in two
 * ways: until the first clear it is a plain stream whose echo can be compared byte by byte, and
 * afterwards it is a grid of 80 by 25 cells. Tests that look at the screen therefore clear or
 * paint it first. Keys stay queued until a routine reads them, so many tests also check that none
 * are left, or how many. The clock and the printer are fakes as well, so timed waits can be
 * measured.
 */
#include "core/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program.h"
#include "core/scoped_popup.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::ProgramFixture;

// Keys as the console delivers them: a character, or -code for 0 and an extended code.
using Keys = std::vector<int>;

// A line typed into ReadKeyedLine: what it returns and what it echoed.
struct LineCase {
  // Most characters the line may hold; further ones are dropped without an echo, even when typed
  // in the middle of the text.
  int maximum;
  // When set, only digits and the minus sign are taken.
  bool numeric;
  Keys keys;
  const char* result;
  // Raw output with the cursor movement included: "\b \b" is one character wiped out at the end of
  // the line.
  const char* echo;
};

class InputTest : public ::testing::Test {
 protected:
  ProgramFixture f;
  // Refers into f, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  Program& p = f.P();

  void Press(const Keys& keys) {
    for (int key : keys) {
      if (key < 0) {
        // The sign only marks the key as extended; -72 is queued as extended code 72.
        f.backend.TypeExtended(-key);
      } else {
        f.backend.TypeCodes({key});
      }
    }
  }
  // What the routine echoed: before the first clear the console is a plain stream.
  const std::string& Echo() const { return f.backend.PlainOutput(); }

  // Runs the cases on one shared key queue. Only the echo is cleared between them, so keys that a
  // case leaves unread would be read by the next one; a case with leftovers has to come last.
  void ExpectLines(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
      f.backend.ClearPlainOutput();
      Press(c.keys);
      EXPECT_EQ(ReadKeyedLine(p, c.maximum, c.numeric), c.result) << c.echo;
      EXPECT_EQ(Echo(), c.echo) << c.result;
    }
  }

  // A full screen whose every cell differs from its neighbours in character and colour,
  // blinking cells included.
  void PaintBusyScreen() {
    // Clearing switches the console from the plain stream to the grid. The cells are then set
    // directly in the grid rather than written through the console, so filling column 80 of row 25
    // cannot scroll the screen.
    p.console.ClearWindow();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        host::Cell& cell = p.console.Grid().At(column, row);
        cell.character = static_cast<std::uint8_t>('A' + (column + row) % 26);
        cell.attribute = static_cast<std::uint8_t>((column * 7 + row * 13) % 256);
      }
    }
  }
};

TEST_F(InputTest, AskYesNoAnswersAndEchoes) {
  struct Case {
    bool defaultYes;
    int key;
    bool answer;
    const char* echo;
  };
  // Enter takes the default, while Esc gives false under either default and echoes nothing. The
  // bool cannot tell Esc from No; AskAnswer, tested next, can.
  for (const Case& c : {Case{false, 'Y', true, "Yes!\r\n"}, Case{false, 'y', true, "Yes!\r\n"},
                        Case{false, 13, false, "No!\r\n"}, Case{false, 'n', false, "No!\r\n"},
                        Case{false, 27, false, ""}, Case{true, 13, true, "Yes!\r\n"},
                        Case{true, 'y', true, "Yes!\r\n"}, Case{true, 'n', false, "No!\r\n"},
                        Case{true, 'N', false, "No!\r\n"}, Case{true, 27, false, ""}}) {
    f.backend.ClearPlainOutput();
    Press({c.key});
    EXPECT_EQ(AskYesNo(p, c.defaultYes), c.answer) << c.defaultYes << " key " << c.key;
    EXPECT_EQ(Echo(), c.echo) << c.defaultYes << " key " << c.key;
  }
}

// A stray key (q to get out, a space, a slip, an arrow or F-key whole) never answers: each
// rings the bell once and the question waits for its answer.
TEST_F(InputTest, StrayKeysRingTheBellAndTheQuestionWaits) {
  struct Case {
    Keys keys;
    bool defaultYes;
    Answer answer;
    const char* echo;
  };
  // Extended codes 78 and 89 equal the character codes of N and Y. They must ring the bell once
  // like other stray keys, so a routine that dropped the leading 0 and read the second code as a
  // letter would fail here.
  for (const Case& c : {Case{{'q', ' ', 'x', 'y'}, true, Answer::Yes, "\a\a\aYes!\r\n"},
                        Case{{'q', 13}, true, Answer::Yes, "\aYes!\r\n"},
                        Case{{' ', 'x', 'n'}, true, Answer::No, "\a\aNo!\r\n"},
                        Case{{'q', 27}, true, Answer::Escape, "\a"},
                        Case{{-72, -60, 'Y'}, false, Answer::Yes, "\a\aYes!\r\n"},
                        Case{{-78, -89, 13}, false, Answer::No, "\a\aNo!\r\n"}}) {
    f.backend.ClearPlainOutput();
    Press(c.keys);
    EXPECT_EQ(AskAnswer(p, c.defaultYes), c.answer) << c.echo;
    EXPECT_EQ(Echo(), c.echo);
    EXPECT_EQ(f.backend.KeysLeft(), 0u) << c.echo;
  }
}

TEST_F(InputTest, ConfirmCorrectAsksOnTheStatusLine) {
  p.console.ClearWindow();
  // The letters are converted to int because a braced list of mixed int and char values has no
  // single type for the loop to deduce.
  for (int key : {13, int{'Y'}, int{'y'}}) {
    Press({key});
    EXPECT_TRUE(ConfirmCorrect(p, "Bob Smith")) << key;
  }
  Press({'n'});
  EXPECT_FALSE(ConfirmCorrect(p, "Bob Smith"));
  // "Bob Smith, Correct? [Y/n] " is 26 characters: it starts in column 27, one blank follows.
  EXPECT_EQ(f.Row(24), std::string(26, ' ') + "Bob Smith, Correct? [Y/n]  No!" + std::string(24, ' '));
  // Esc follows an answered question on purpose: the row must hold no trace of the earlier "No!",
  // which shows that the line is cleared for each question.
  Press({27});
  EXPECT_FALSE(ConfirmCorrect(p, "Bob Smith"));
  EXPECT_EQ(f.Row(24), std::string(26, ' ') + "Bob Smith, Correct? [Y/n]  " + std::string(27, ' '));
}

TEST_F(InputTest, ALongQuestionStaysOnTheStatusLine) {
  struct Case {
    int nameLength;
    int key;
    int questionColumn;  // where the question starts
    int echoColumn;      // where the echo starts
  };
  // A name of 53 asks 70 characters from column 5; "Yes!" fits behind its blank, as ever.
  // From 55 on the echo would reach column 80: it moves left just enough to end in column 79.
  for (const Case& c : {Case{53, 'y', 5, 76}, Case{55, 'n', 4, 77}, Case{55, 'y', 4, 76}, Case{61, 'y', 1, 76},
                        Case{61, 'N', 1, 77}, Case{70, 13, 1, 76}}) {
    PaintBusyScreen();
    const host::ScreenGrid before = p.console.Grid();
    const std::string name(static_cast<std::size_t>(c.nameLength), 'a');
    const std::string question = name + ", Correct? [Y/n] ";
    // Enter (13) counts as yes here, because the question defaults to yes.
    const bool yes = c.key != 'N' && c.key != 'n';
    const std::string echo = yes ? "Yes!" : "No!";
    Press({c.key});
    EXPECT_EQ(ConfirmCorrect(p, name), yes) << c.nameLength;

    for (int row = 1; row <= 25; ++row) {
      if (row == 24) continue;
      for (int column = 1; column <= 80; ++column) {
        // A character written into column 80 could wrap and scroll the screen, which would move
        // cells in other rows; comparing them all with the painted copy catches that.
        ASSERT_EQ(p.console.Grid().At(column, row), before.At(column, row))
            << "name " << c.nameLength << " moved cell " << column << "," << row;
      }
    }
    // Rebuilds the row from the two columns. For a name of 61 and the key N nothing leads, the 78
    // characters of the question and its blank are cut to 76, and "No!" fills columns 77 to 79.
    // For a name of 53 four blanks lead and all 71 characters are kept.
    const auto lead = static_cast<std::size_t>(c.questionColumn - 1);
    const auto kept = static_cast<std::size_t>(c.echoColumn - c.questionColumn);
    std::string expected = std::string(lead, ' ') + (question + " ").substr(0, kept) + echo;
    expected.resize(80, ' ');
    EXPECT_EQ(f.Row(24), expected) << c.nameLength;
    EXPECT_EQ(p.console.WhereX(), 1) << "the line break ends on row 25";
    EXPECT_EQ(p.console.WhereY(), 25);
  }
}

TEST_F(InputTest, AStatusMessageNeverWrapsOffTheFullScreen) {
  PaintBusyScreen();
  const host::ScreenGrid before = p.console.Grid();
  // 85 characters and a bell: 79 of them are shown, the bell still rings.
  StatusMessage(p, std::string(85, 'x') + "\a");
  EXPECT_EQ(f.Row(24), std::string(79, 'x') + " ");
  EXPECT_EQ(p.console.WhereY(), 24);
  EXPECT_EQ(p.console.WhereX(), 80);
  EXPECT_EQ(f.backend.Bells(), 1);
  // Row 25 must keep its painted cells: had the text wrapped past column 80 of row 24, it would
  // have run into this row or scrolled it.
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(p.console.Grid().At(column, 25), before.At(column, 25));
}

TEST_F(InputTest, ReadKeyedLineTakesOnlyItsSetAndItsMaximum) {
  // A full line ignores more characters until Backspace makes room: with a maximum of 4, the 5
  // after 1234 is dropped, Backspace leaves 123 and the 9 is taken. Backspace on an empty line
  // echoes nothing, and control codes such as 1 and 127 are skipped.
  const std::vector<LineCase> cases = {
      {30, false, {-72, -59, -48, 13}, "", ""},  // no extended key types its scan code
      {30, false, {'a', 'B', ' ', '~', 127, 1, 13}, "aB ~", "aB ~"},
      {5, true, {'1', 'a', '2', -72, '3', 13}, "123", "123"},
      {4, true, {'1', '2', '3', '4', '5', 13}, "1234", "1234"},
      {4, true, {'1', '2', '3', '4', '5', 8, '9', 13}, "1239", "1234\b \b9"},
      {4, true, {8, '-', '5', 13}, "-5", "-5"},
      {10, false, {'a', 'b', 8, 'c', 13}, "ac", "ab\b \bc"},
      {10, false, {13}, "", ""},
      {10, false, {'a', 'b', 27, 'c', 13}, "", "ab"},
  };
  ExpectLines(cases);
  // The last case types a letter and Enter after Esc; both must still be waiting, since Esc ends
  // the line without reading on.
  EXPECT_EQ(f.backend.KeysLeft(), 2u) << "Esc returns at once";
}

// A line prompt edits like a line editor: Left/Right move in the text, Home/End go to its
// ends, Delete takes the character under the cursor, Backspace the one before it, and a
// character goes in where the cursor stands (while the text is below its maximum).
TEST_F(InputTest, ReadKeyedLineEditsWithinTheText) {
  constexpr int kHome = -71, kLeft = -75, kRight = -77, kEnd = -79, kDelete = -83;
  // An edit inside the text redraws the rest of it and then backs up. X typed before cd echoes
  // "Xcd" and two backspaces. A deletion adds a blank to wipe the old last character: Delete at
  // the start of abc echoes "bc " and three backspaces. Moving right echoes the character passed
  // over, moving left a backspace.
  const std::vector<LineCase> cases = {
      {30, false, {'a', 'b', 'c', 'd', 8, 8, kLeft, 13}, "ab", "abcd\b \b\b \b\b"},
      {30, false, {'a', 'b', 'c', 'd', kLeft, kLeft, 'X', 13}, "abXcd", "abcd\b\bXcd\b\b"},
      {30, false, {'a', 'b', 'c', kHome, kDelete, 13}, "bc", "abc\b\b\bbc \b\b\b"},
      {30, false, {'a', 'b', 'c', kHome, 'Z', kEnd, 'd', 13}, "Zabcd", "abc\b\b\bZabc\b\b\babcd"},
      {30, false, {'a', 'b', 'c', kLeft, 8, 13}, "ac", "abc\b\bc \b\b"},
      {30, false, {'a', kRight, kLeft, kLeft, kRight, 'b', 13}, "ab", "a\bab"},
      {30, false, {'a', 'b', kLeft, kDelete, kDelete, 13}, "a", "ab\b \b"},
      {30, false, {'a', kHome, 8, 13}, "a", "a\b"},
      {3, true, {'1', '2', '3', kHome, '4', kRight, kDelete, '5', 13}, "153", "123\b\b\b13 \b\b53\b"},
      {30, false, {'a', 'b', kLeft, 27}, "", "ab\b"},
  };
  ExpectLines(cases);
  // On the full screen the cursor stands where the next character goes.
  p.console.ClearWindow();
  // The prompt starts in column 34 and takes 12 columns with its blank, so J is in 46, x in 47 and
  // o in 48.
  Press({'J', 'o', 'e', kLeft, kLeft, 'x', 13});
  EXPECT_EQ(PromptText(p, "Enter name:", 30), "Jxoe");
  EXPECT_EQ(f.Row(24, 34, 49), "Enter name: Jxoe");
  EXPECT_EQ(p.console.WhereX(), 48);  // on the o
}

TEST_F(InputTest, PromptNumberFallsBackToItsDefault) {
  struct Case {
    int maximum;
    Keys keys;
    std::int32_t result;
  };
  // An empty line, a lone minus, Esc, a minus between digits and a value beyond 32 bits all give
  // the default of 77. A typed 0 is a real answer and must not be taken for a missing one.
  const std::vector<Case> cases = {
      {5, {13}, 77},
      {5, {'-', 13}, 77},
      {5, {'1', '2', 27}, 77},
      {5, {'1', '-', '2', 13}, 77},
      {11, {'2', '1', '4', '7', '4', '8', '3', '6', '4', '8', 13}, 77},
      {11, {'-', '2', '1', '4', '7', '4', '8', '3', '6', '4', '8', 13}, INT32_MIN},
      {11, {'2', '1', '4', '7', '4', '8', '3', '6', '4', '7', 13}, INT32_MAX},
      {5, {'4', '2', 13}, 42},
      {5, {'-', '7', 13}, -7},
      {5, {'0', 13}, 0},
  };
  p.console.ClearWindow();
  for (const Case& c : cases) {
    Press(c.keys);
    EXPECT_EQ(PromptNumber(p, "Enter security level:", c.maximum, 77), c.result);
  }
  EXPECT_EQ(f.Row(24, 29, 50), "Enter security level: ");
}

TEST_F(InputTest, PromptTextShowsThePromptAndReadsText) {
  p.console.ClearWindow();
  Press({'J', 'o', 'e', 13});
  EXPECT_EQ(PromptText(p, "Enter name:", 30), "Joe");
  EXPECT_EQ(f.Row(24, 34, 49), "Enter name: Joe ");
}

TEST_F(InputTest, StatusMessageCentresOnARowItClearsFirst) {
  PaintBusyScreen();
  p.console.SetForeground(14);
  StatusMessage(p, "0123456789");
  EXPECT_EQ(f.Row(24), std::string(34, ' ') + "0123456789" + std::string(36, ' '));
  EXPECT_EQ(f.AttributeAt(1, 24), 0x0E) << "cleared in the colours in force";
  EXPECT_EQ(p.console.WhereX(), 46) << "one blank after the text";
  // The painted character is 'A' + (column + row) % 26; in row 23 the first three sums are 24, 25
  // and 26, which give Y, Z and A.
  EXPECT_EQ(f.Row(23, 1, 3), "YZA") << "other rows untouched";

  struct Case {
    int length, column;
  };
  // The start column is (80 - length) / 2 rounded down, but at least 1: length 11 gives 34, 76
  // gives 2, 77 gives 1, and 79 would give 0.
  for (const Case& c : {Case{11, 34}, Case{76, 2}, Case{77, 1}, Case{78, 1}, Case{79, 1}}) {
    const std::string text(static_cast<std::size_t>(c.length), 'x');
    StatusMessage(p, text);
    const auto blanks = static_cast<std::size_t>(c.column - 1);
    EXPECT_EQ(f.Row(24), std::string(blanks, ' ') + text + std::string(80 - blanks - text.size(), ' ')) << c.length;
  }
}

TEST_F(InputTest, DateFieldRefusesImpossibleDigits) {
  struct Case {
    const char* keys;
    // What stands in the field once the keys are used up. Fewer than 8 characters means an
    // unfinished date, which reads as empty.
    const char* entered;
  };
  // Each refused digit is followed by one that is accepted in its place.
  for (const Case& c : {
           Case{"13290", ""},            // 13 is no month
           Case{"1322590", "12-25-90"},  // the 3 refused
           Case{"0232890", "02-28-90"},  // no day 30 or above in February
           Case{"0229890", "02-28-90"},  // no 29th of February
           Case{"0431090", "04-30-90"},  // April has 30 days
           Case{"1132088", "11-30-88"},
           Case{"0132199", "01-31-99"},
           Case{"123211", "12-31-1"},
           Case{"000100105", "01-01-05"},  // no month 00, no day 00
           Case{"0a1x2 3y.00", "01-23-00"},
       }) {
    f.backend.ClearPlainOutput();
    f.backend.Type(c.keys);
    // A complete date returns on its last digit without Enter, so Enter is queued only for
    // unfinished ones; otherwise it would stay in the queue and fail the check below.
    if (std::string(c.entered).size() < 8) f.backend.Type("\r");
    const std::string read = ReadDateField(p);
    const std::string entered = std::string(c.entered).size() == 8 ? c.entered : "";
    EXPECT_EQ(read, entered) << c.keys;
    if (entered.size() == 8) {
      EXPECT_EQ(Echo(), entered) << "no line break after the year";
    }
    EXPECT_EQ(f.backend.KeysLeft(), 0u) << c.keys;
  }
}

TEST_F(InputTest, DateFieldBackspaceTakesTheAutomaticDashWithTheDigit) {
  // After 12 and its dash, Backspace removes the dash and the 2, and typing 1 makes it 11 with a
  // new dash. After 01 and its dash, the first Backspace leaves 0 as the day and the second
  // removes that 0, but the dash after the month stays until another Backspace. Then 22 and 90
  // complete the date.
  Press({'1', '2', 8, '1', '0', '1', 8, 8, '2', '2', '9', '0'});
  EXPECT_EQ(ReadDateField(p), "11-22-90");
  EXPECT_EQ(Echo(), "12-\b \b\b \b1-01-\b \b\b \b\b \b22-90");

  f.backend.ClearPlainOutput();
  // Backspace in an empty field and the extended key are both ignored without an echo, so the
  // field holds 05 and its dash when Esc comes.
  Press({8, '0', -75, '5', 27});
  EXPECT_EQ(ReadDateField(p), "") << "Esc empties the field";
  EXPECT_EQ(Echo(), "05-");
}

TEST_F(InputTest, PhoneFieldBuildsTheDashedNumber) {
  // The dash appears as soon as a group of three is full, and Backspace after it takes both the
  // dash and the digit: 515 becomes 51, then 516. Letters and extended keys are skipped. Unlike
  // the date field, a complete number ends with a line break.
  Press({'5', '1', '5', 8, '6', 'x', -72, '5', '5', '5', 8, '5', '0', '1', '0', 8, '0', '0'});
  EXPECT_EQ(ReadPhoneField(p), "516-555-0100");
  EXPECT_EQ(Echo(), "515-\b \b\b \b6-555-\b \b\b \b5-010\b \b00\r\n");
  // after 515 and the dash, Backspace leaves 51
  f.backend.ClearPlainOutput();
  Press({'5', '1', '5', 8, 13});
  EXPECT_EQ(ReadPhoneField(p), "");
  EXPECT_EQ(Echo(), "515-\b \b\b \b");
  Press({'5', 27});
  EXPECT_EQ(ReadPhoneField(p), "");
  // Alt+B and Alt+N send the scan codes 48 and 49, the codes of 0 and 1: never digits here.
  f.backend.ClearPlainOutput();
  Press({-48, '5', -49, '1', '6', -75, '5', '5', '5', '0', '1', '0', '0'});
  EXPECT_EQ(ReadPhoneField(p), "516-555-0100");
  Press({-48, '1', -49, '2', '2', '5', '9', '0'});
  EXPECT_EQ(ReadDateField(p), "12-25-90");
}

TEST_F(InputTest, RefusedPopupsBeepAndChangeNothing) {
  PaintBusyScreen();
  p.console.SetWindow(1, 1, 80, 25);
  p.console.GoTo(7, 9);
  const host::ScreenGrid before = p.console.Grid();
  const std::uint8_t attribute = p.console.Attribute();
  struct Case {
    int x1, y1, x2, y2;
  };
  int bells = 0;
  // Each case breaks one limit: the box must stay within columns 1 to 80 and rows 1 to 25 and span
  // at least three columns and three rows. The first case ends on row 26, the second is two
  // columns wide, the third two rows high.
  for (const Case& c : {Case{10, 5, 30, 26}, Case{10, 5, 11, 10}, Case{10, 5, 30, 6}, Case{60, 5, 81, 10},
                        Case{0, 5, 30, 10}, Case{10, 0, 30, 10}}) {
    EXPECT_FALSE(OpenPopup(p, c.x1, c.y1, c.x2, c.y2, 4, "Warning")) << c.x1 << "," << c.y2;
    EXPECT_EQ(f.backend.Bells(), ++bells);
    EXPECT_FALSE(p.popupSave.open);
    // After a refused open nothing has been saved, so closing must do nothing at all; if it did
    // run, the cursor would go to column 1 instead of staying in 7.
    ClosePopup(p, 1, 1);
    EXPECT_EQ(p.console.Grid(), before);
    EXPECT_EQ(p.console.Attribute(), attribute);
    EXPECT_EQ(p.console.CurrentWindow().x2, 80);
    EXPECT_EQ(p.console.WhereX(), 7);
  }
}

TEST_F(InputTest, TheSmallestPopupIsFramedWithoutItsLastColumn) {
  PaintBusyScreen();
  const host::ScreenGrid before = p.console.Grid();
  ASSERT_TRUE(OpenPopup(p, 10, 5, 12, 7, 1, "Title"));
  EXPECT_EQ(f.Row(5, 10, 11), "\xD5\xB8");
  EXPECT_EQ(f.Row(6, 10, 11), "\xB3\xB3");
  EXPECT_EQ(f.Row(7, 10, 11), "\xD4\xBE");
  for (int row = 5; row <= 7; ++row) {
    EXPECT_EQ(p.console.Grid().At(12, row), before.At(12, row)) << "column x2 is left alone";
    EXPECT_EQ(f.AttributeAt(10, row), 0x1F);
  }
  // All 3 by 3 cells of the given rectangle are saved, including column x2, although the frame
  // ends one column earlier.
  EXPECT_EQ(p.popupSave.cells.size(), 9u);
  ClosePopup(p, 3, 4);
  EXPECT_EQ(p.console.Grid().cells, before.cells);
}

TEST_F(InputTest, APopupShowsItsTitleOnlyWhenItFits) {
  p.console.ClearWindow();
  // w = 20: a title of 15 characters is shown, one of 16 is not. The longest title shown
  // runs over the corner into column x2.
  ASSERT_TRUE(OpenPopup(p, 11, 3, 31, 9, 4, "Pack in progres"));
  // The title adds six characters to its own length: 2 for the frame's start, 2 before and 2 after
  // the text. With 15 that makes 21, exactly columns 11 to 31.
  EXPECT_EQ(f.Row(3, 11, 31), "\xD5\xCD[ Pack in progres ]");
  ClosePopup(p, 1, 1);
  ASSERT_TRUE(OpenPopup(p, 11, 3, 31, 9, 4, "Protocols"));
  EXPECT_EQ(f.Row(3, 11, 31), "\xD5\xCD[ Protocols ]\xCD\xCD\xCD\xCD\xB8 ");
  ClosePopup(p, 1, 1);
  ASSERT_TRUE(OpenPopup(p, 11, 3, 31, 9, 4, "Pack in progress"));
  EXPECT_EQ(f.Row(3, 11, 31), "\xD5" + std::string(18, '\xCD') + "\xB8 ");
  EXPECT_EQ(f.Row(9, 11, 31), "\xD4" + std::string(18, '\xCD') + "\xBE ");
  EXPECT_EQ(f.Row(5, 11, 31), "\xB3" + std::string(18, ' ') + "\xB3 ");
  EXPECT_EQ(f.AttributeAt(20, 5), 0x4F);
  // Column x2 keeps the colours of the cleared screen, as the coloured box ends in column 30.
  EXPECT_EQ(f.AttributeAt(31, 5), 0x07);
  ClosePopup(p, 1, 1);
}

TEST_F(InputTest, APopupWorksInItsInteriorAndLeavesTheScreenExactlyAsItWas) {
  PaintBusyScreen();
  p.console.SetWindow(1, 1, 80, 25);
  p.console.SetForeground(31);
  p.console.SetBackground(2);
  const host::ScreenGrid before = p.console.Grid();

  ASSERT_TRUE(OpenPopup(p, 5, 3, 40, 12, 1, "Duplicates"));
  // The window inside the box runs from x1 + 1 to x2 - 3 and from y1 + 1 to y2 - 1. The right edge
  // of the frame stands in x2 - 1, so one column stays free between text and frame.
  const Window interior = p.console.CurrentWindow();
  EXPECT_EQ(interior.x1, 6);
  EXPECT_EQ(interior.y1, 4);
  EXPECT_EQ(interior.x2, 37);
  EXPECT_EQ(interior.y2, 11);
  EXPECT_EQ(p.console.Attribute(), 0x1F);
  // Each line has 45 characters and wraps in the 32 columns, so twelve of them overflow the eight
  // rows and force scrolling. The scrolling has to stay inside the window and leave the frame
  // alone.
  for (int i = 0; i < 12; ++i) p.console.WriteLine("Some line of text that is longer than the box");
  EXPECT_EQ(f.Row(12, 5, 5), "\xD4") << "the frame's last row is below the interior";

  ClosePopup(p, 20, 21);
  EXPECT_EQ(p.console.Grid().cells, before.cells);
  EXPECT_EQ(p.console.CurrentWindow().x1, 1);
  EXPECT_EQ(p.console.CurrentWindow().y2, 25);
  EXPECT_EQ(p.console.WhereX(), 20);
  EXPECT_EQ(p.console.WhereY(), 21);
  // Closing restores the cells and the window but not the colours: the background was 2 before the
  // popup opened and is 0 now. Code that goes on writing has to choose its colours again.
  EXPECT_EQ(p.console.Attribute(), 0x0F) << "background black, foreground kept";
  EXPECT_FALSE(p.popupSave.open);
}

TEST_F(InputTest, APopupWithoutTitleOnlyClearsInTheColoursInForce) {
  PaintBusyScreen();
  p.console.SetWindow(1, 1, 80, 25);
  p.console.SetBackground(0);
  p.console.SetForeground(7);
  const host::ScreenGrid before = p.console.Grid();
  // Without a title there is no frame and the colour argument of 1 has no effect; the window
  // covers the whole rectangle, so its x2 stays 80 instead of shrinking by three.
  ASSERT_TRUE(OpenPopup(p, 1, 1, 80, 25, 1, ""));
  EXPECT_EQ(f.Row(1), std::string(80, ' '));
  EXPECT_EQ(f.Row(25), std::string(80, ' '));
  EXPECT_EQ(f.AttributeAt(40, 12), 0x07);
  EXPECT_EQ(p.console.CurrentWindow().x2, 80);
  ClosePopup(p, 1, 1);
  EXPECT_EQ(p.console.Grid().cells, before.cells);
}

TEST_F(InputTest, AScopedPopupPutsScreenAndCursorBackHoweverItsScopeIsLeft) {
  PaintBusyScreen();
  p.console.SetWindow(1, 1, 80, 25);
  p.console.GoTo(7, 9);
  const host::ScreenGrid before = p.console.Grid();
  // An exception type of its own, so the catch below takes only the throw made here and other
  // exceptions still fail the test.
  struct Left {};
  try {
    // No closing position is given, so the end of the scope must put the cursor back to column 7
    // of row 9, where it stood before the popup opened.
    const ScopedPopup popup(p, 5, 3, 40, 12, 1, "Duplicates");
    ASSERT_TRUE(popup.Open());
    p.console.WriteLine("inside");
    throw Left{};
  } catch (const Left&) {
  }
  EXPECT_EQ(p.console.Grid().cells, before.cells);
  EXPECT_EQ(p.console.WhereX(), 7);
  EXPECT_EQ(p.console.WhereY(), 9);
  EXPECT_FALSE(p.popupSave.open);

  {
    // Closed early: what the screen shows after the close stays when the scope ends.
    ScopedPopup popup(p, 5, 3, 40, 12, 1, "Duplicates", 2, 24);
    // The last two constructor arguments, 2 and 24, are where closing leaves the cursor. The
    // destructor must not close a second time, or the text written below would be lost and the
    // cursor moved.
    popup.Close();
    EXPECT_FALSE(popup.Open());
    EXPECT_EQ(p.console.WhereX(), 2);
    EXPECT_EQ(p.console.WhereY(), 24);
    p.console.GoTo(10, 10);
    p.console.Write("after");
  }
  EXPECT_EQ(f.Row(10, 10, 14), "after");
  EXPECT_EQ(p.console.WhereX(), 15);

  {
    // Refused: nothing to put back, the cursor stays where the scope left it.
    const ScopedPopup popup(p, 0, 3, 40, 12, 1, "Duplicates");
    EXPECT_FALSE(popup.Open());
    p.console.GoTo(30, 20);
  }
  EXPECT_EQ(p.console.WhereX(), 30);
  EXPECT_EQ(p.console.WhereY(), 20);
}

TEST_F(InputTest, PrinterReadyWaitsForItsTimeOut) {
  struct Case {
    std::uint8_t status;
    bool ready;
  };
  // The cases pin the rule down bit by bit: 0x80 and 0x10 must both be set, and 0x20, 0x08 or 0x01
  // on top of them makes the answer false. 0x40 makes no difference.
  for (const Case& c : {Case{0x90, true}, Case{0xD0, true}, Case{0x10, false}, Case{0x80, false},
                        Case{0xB0, false}, Case{0x98, false}, Case{0x91, false}}) {
    f.clock.pausedMs = 0;
    f.printer.status = c.status;
    EXPECT_EQ(PrinterReady(p, 1), c.ready) << int(c.status);
    if (c.ready) {
      EXPECT_EQ(f.clock.pausedMs, 0) << "true at once";
    } else {
      // The time-out is given in seconds and the fake clock adds up the pauses, so a wait of 1
      // must total just over 1000 ms.
      EXPECT_GT(f.clock.pausedMs, 1000);
      EXPECT_LE(f.clock.pausedMs, 1100);
    }
  }
  f.clock.pausedMs = 0;
  // Two seconds into the wait the seconds of the day fall from 86399 to 0. A plain difference of
  // the two readings would turn negative, and the wait would not end near its 5 seconds.
  f.clock.time = {23, 59, 58, 0};  // the wait spans midnight
  f.printer.status = host::kPrinterNotReadyStatus;
  EXPECT_FALSE(PrinterReady(p, 5));
  EXPECT_GT(f.clock.pausedMs, 5000);
  EXPECT_LE(f.clock.pausedMs, 5100);
}

TEST_F(InputTest, PrintUnderlinedSendsOnlyWhatThePrinterTakes) {
  PrintUnderlined(p, "TBUSERS");
  // Underlining is overprinting: seven characters, seven backspaces to return to the first of
  // them, then seven underscores and the line break.
  EXPECT_EQ(f.printer.output, "TBUSERS\b\b\b\b\b\b\b_______\r\n");
  f.printer.output.clear();
  f.printer.status = host::kPrinterNotReadyStatus;
  PrintUnderlined(p, "TBUSERS");
  EXPECT_EQ(f.printer.output, "");
}

TEST_F(InputTest, AbortKeyPressedConsumesOneKey) {
  struct Case {
    Keys keys;
    bool abort;
  };
  for (const Case& c : {Case{{27}, true}, Case{{'q'}, true}, Case{{'Q'}, true}, Case{{-67}, true},
                        Case{{-75}, true}, Case{{-99}, true}, Case{{-107}, true}, Case{{'x'}, false},
                        Case{{-72}, false}, Case{{13}, false}}) {
    bool flag = false;
    Press(c.keys);
    EXPECT_EQ(AbortKeyPressed(p, flag), c.abort) << c.keys.back();
    EXPECT_EQ(flag, c.abort);
    // An extended key must be taken whole, or its second code would be read later as a key of its
    // own.
    EXPECT_EQ(f.backend.KeysLeft(), 0u) << c.keys.back();
  }
  // Starts as true to show that a call without a waiting key does not reset the flag.
  bool flag = true;
  EXPECT_FALSE(AbortKeyPressed(p, flag)) << "no key waiting: no wait";
  EXPECT_TRUE(flag) << "the flag is left as it was";
}

TEST_F(InputTest, FlushKeyboardLeavesNoKey) {
  Press({'a', -59, 13});
  FlushKeyboard(p);
  EXPECT_EQ(f.backend.KeysLeft(), 0u);
}

TEST_F(InputTest, CursorShapesAndFlags) {
  SetCursorVisible(p, false);
  EXPECT_EQ(p.console.Grid().cursorShape, host::CursorShape::Hidden);
  SetShellCursor(p, true);
  EXPECT_EQ(p.console.Grid().cursorShape, host::CursorShape::Block);
  SetShellCursor(p, false);
  EXPECT_EQ(p.console.Grid().cursorShape, host::CursorShape::Underline);
  // Hidden again first, so that the underline checked next really comes from making the cursor
  // visible.
  SetCursorVisible(p, false);
  SetCursorVisible(p, true);
  EXPECT_EQ(p.console.Grid().cursorShape, host::CursorShape::Underline);

  // Any value other than 0 counts as set, so 5 turns into 0 and not into 4, as flipping the lowest
  // bit would give.
  std::uint8_t flag = 5;
  ToggleFlag(flag);
  EXPECT_EQ(flag, 0);
  ToggleFlag(flag);
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace tb
