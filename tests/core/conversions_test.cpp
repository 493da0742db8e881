/*
 * Checks the conversions between dates, times, numbers and names and their text, mostly with
 * tables of input and expected result. Several checks lean on one another: packed dates are
 * compared with a local helper that builds the same bits, packing is also checked by formatting
 * its result again, and the long day-count run is fed with text from TodayText, so an error in
 * that text breaks the count too. Clock overloads run on a fake clock, independent of the real
 * date.
 */
#include "core/conversions.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/user_record.h"

namespace tb {
namespace {

TEST(ConversionsTest, SecondsOfDay) {
  EXPECT_EQ(SecondsOfDay(host::TimeOfDay{23, 59, 59, 99}), 86399);
  // 18 * 3600 + 12 * 60 + 16 = 65536, the first value that no longer fits in 16 unsigned bits, so
  // a sum kept in a narrower type would come out as 0 here.
  EXPECT_EQ(SecondsOfDay(host::TimeOfDay{18, 12, 16, 0}), 65536);
  EXPECT_EQ(SecondsOfDay(host::TimeOfDay{0, 0, 0, 50}), 0);
  host::FakeClock clock;
  clock.time = {1, 2, 3, 0};
  EXPECT_EQ(SecondsOfDay(clock), 3723);
}

TEST(ConversionsTest, TodayTextWritesTwoDigitYears) {
  struct Case {
    host::CalendarDate date;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{{1990, 3, 5}, "03-05-90"},
                                         {{2000, 1, 1}, "01-01-00"},
                                         {{2026, 12, 31}, "12-31-26"},
                                         {{1989, 11, 9}, "11-09-89"}}) {
    EXPECT_EQ(TodayText(c.date), c.text);
  }
  host::FakeClock clock;
  clock.date = {2007, 7, 4};
  EXPECT_EQ(TodayText(clock), "07-04-07");
}

// Packs a date the way DOS does.
std::int32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  // Years since 1980 sit from bit 9 up, the month in bits 5 to 8, the day in bits 0 to 4. 1
  // January 1980 is 0 + 32 + 1 = 33, or 0x21.
  std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  // Seconds are stored halved to fit five bits, so 59 becomes 29 and an odd second is lost.
  std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  // The date takes the upper half, so later dates compare greater while the sign bit is clear;
  // from 2044 on the year offset reaches 64 and the result turns negative.
  return static_cast<std::int32_t>((date << 16) | time);
}

TEST(ConversionsTest, FormatPackedDateTime) {
  EXPECT_EQ(FormatPackedDateTime(0x00210000), "01-01-80 00:00");
  EXPECT_EQ(FormatPackedDateTime(Packed(1995, 12, 31, 23, 59, 59)), "12-31-95 23:59");
  EXPECT_EQ(FormatPackedDateTime(Packed(2026, 2, 3, 7, 5, 0)), "02-03-26 07:05");
  EXPECT_EQ(FormatPackedDateTime(Packed(2000, 1, 1, 0, 0, 0)), "01-01-00 00:00");
}

TEST(ConversionsTest, PackDateTimeText) {
  EXPECT_EQ(PackDateTimeText("01-01-80 00:00"), 0x00210000);
  EXPECT_EQ(PackDateTimeText("12-31-95 23:59"), Packed(1995, 12, 31, 23, 59, 0));
  // 00-79 are this century's years, so they are real dates, not "none".
  EXPECT_EQ(PackDateTimeText("06-15-26 00:00"), Packed(2026, 6, 15, 0, 0, 0));
  EXPECT_GT(PackDateTimeText("01-01-00 00:00"), kNoSubscriptionLimit);
  EXPECT_EQ(FormatPackedDateTime(PackDateTimeText("03-14-15 09:26")), "03-14-15 09:26");
  // Pieces that are no number count as 0; nothing is range-tested.
  EXPECT_EQ(PackDateTimeText("xx-yy-80 00:00"), 0);
  // The pieces are added, not merged bit by bit: 13 * 32 + 32 = 448, where an OR would give 416
  // because day 32 shares bit 5 with month 13.
  EXPECT_EQ(PackDateTimeText("13-32-80 00:00"), ((13 << 5) + 32) << 16);
  EXPECT_EQ(PackDateTimeText("01-01-80"), 0x00210000);  // no time part: 00:00
}

TEST(ConversionsTest, DayNumberDifferencesAreDays) {
  struct Case {
    const char* from;
    const char* to;
    double days;
  };
  // Only differences are compared, so the test does not depend on where the count starts. Years 80
  // to 99 belong to the 1900s and 00 to 79 to the 2000s, which puts 01-01-79 99 years after
  // 01-01-80.
  for (const Case& c : std::vector<Case>{
           {"12-31-89", "01-01-90", 1},
           {"02-28-88", "03-01-88", 2},  // leap year
           {"02-28-89", "03-01-89", 1},
           {"12-31-99", "01-01-00", 1},  // across the century without a jump
           {"02-28-00", "03-01-00", 2},  // 2000 is a leap year
           {"12-20-25", "12-22-26", 367},
           {"01-01-80", "01-01-79", 365 * 99 + 25},  // 2079: 25 leap years between
           {"03-01-95", "03-01-96", 366},
       }) {
    EXPECT_EQ(DayNumber(c.to) - DayNumber(c.from), c.days) << c.from << " to " << c.to;
  }
}

TEST(ConversionsTest, DayNumberCountsEveryDayOfEveryYearOnce) {
  const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  double previous = DayNumber("01-01-80") - 1;
  for (int year = 1980; year <= 2079; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // Year modulo 4 is enough from 1980 to 2079, because the only century year among them, 2000,
      // is a leap year.
      int last = monthDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
      for (int day = 1; day <= last; ++day) {
        std::string text = TodayText(host::CalendarDate{year, month, day});
        double n = DayNumber(text);
        ASSERT_EQ(n, previous + 1) << text;
        previous = n;
      }
    }
  }
}

TEST(ConversionsTest, ReadIntegerStandardRule) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Leading blanks are skipped, but a trailing blank or a tab refuses the text. Hexadecimal after
  // $ may fill all 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is already too large.
  for (const Case& c : std::vector<Case>{{"42", true, 42},
                                         {"  -7", true, -7},
                                         {"+15", true, 15},
                                         {"$1F", true, 31},
                                         {"-$10", true, -16},
                                         {"$FFFFFFFF", true, -1},
                                         {"2147483647", true, 2147483647},
                                         {"-2147483648", true, INT32_MIN},
                                         {"2147483648", false, 0},
                                         {"$100000000", false, 0},
                                         {"", false, 0},
                                         {"   ", false, 0},
                                         {"-", false, 0},
                                         {"$", false, 0},
                                         {"12 ", false, 0},
                                         {"1a", false, 0},
                                         {"\t5", false, 0}}) {
    // Starts at 99 so that a refused text must really write 0 into the value, not just return
    // false.
    std::int32_t value = 99;
    EXPECT_EQ(ReadInteger(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(PieceValue("03-05-90", 3, 2), 5);
  EXPECT_EQ(PieceValue("0x-05-90", 0, 2), 0);
  // Start 6 lies beyond the five characters; std::string::substr would throw there, so the piece
  // has to count as 0.
  EXPECT_EQ(PieceValue("03-05", 6, 2), 0);
}

TEST(ConversionsTest, NumbersAndPadding) {
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-123), "-123");
  EXPECT_EQ(NumberText(INT32_MIN), "-2147483648");
  EXPECT_EQ(ZeroPadNumber(7, 4), "0007");
  EXPECT_EQ(ZeroPadNumber(12345, 4), "12345");
  EXPECT_EQ(PadTwoDigits(""), "00");
  EXPECT_EQ(PadTwoDigits("5"), "05");
  EXPECT_EQ(PadTwoDigits("100"), "100");
  EXPECT_EQ(PadRight("ABC", 5), "ABC  ");
  EXPECT_EQ(PadRight("ABCDEF", 5), "ABCDEF");
}

TEST(ConversionsTest, TrimmingTouchesOnlyBlanks) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimBlanks("    "), "");
  EXPECT_EQ(TrimUpper(" abc-xyz\xE4 "), "ABC-XYZ\xE4");
}

TEST(ConversionsTest, NormalizeDirectoryKeepsCaseAndEndsInOneSeparator) {
  EXPECT_EQ(NormalizeDirectory(" /home/tb/Display// "), "/home/tb/Display/");
  EXPECT_EQ(NormalizeDirectory("display"), "display/");
  EXPECT_EQ(NormalizeDirectory(""), "/");
  EXPECT_EQ(NormalizeDirectory("/"), "/");
}

TEST(ConversionsTest, DriveNumber) {
  EXPECT_EQ(DriveNumber('c'), 3);
  EXPECT_EQ(DriveNumber('A'), 1);
  EXPECT_EQ(DriveNumber('Z'), 26);
  EXPECT_EQ(DriveNumber('\\'), 0);
  EXPECT_EQ(DriveNumber('1'), 0);
}

TEST(ConversionsTest, NormalizeName) {
  struct Case {
    const char* in;
    const char* out;
    bool severalWords;
  };
  // Only the first semicolon becomes a blank, so a;b;c gives A B;C, yet the letter after the
  // remaining one is still capitalised. Outer blanks do not count as word breaks, inner double
  // blanks stay, and a letter after a digit stays small, as in 1st.
  for (const Case& c : std::vector<Case>{{"JOHN smith", "John Smith", true},
                                         {"mary-ann o'neil", "Mary-Ann O'Neil", true},
                                         {"jones;bob", "Jones Bob", true},
                                         {"JOHN", "John", false},
                                         {"  bob  ", "Bob", false},
                                         {"smith.", "Smith.", false},
                                         {"a;b;c", "A B;C", true},
                                         {"john  SMITH", "John  Smith", true},
                                         {"", "", false},
                                         {"   ", "", false},
                                         {"1st place", "1st Place", true}}) {
    NormalizedName name = NormalizeName(c.in);
    EXPECT_EQ(name.text, c.out) << '"' << c.in << '"';
    EXPECT_EQ(name.hasSeveralWords, c.severalWords) << '"' << c.in << '"';
  }
}

TEST(ConversionsTest, LastFirstName) {
  EXPECT_EQ(LastFirstName("John Smith"), "Smith, John");
  // The split is at the first blank, so everything after it counts as the last name; with nothing
  // after it the comma still comes first.
  EXPECT_EQ(LastFirstName("Mary Ann Lee"), "Ann Lee, Mary");
  EXPECT_EQ(LastFirstName("Cher"), ", Cher");
  EXPECT_EQ(LastFirstName("Bob "), ", Bob");
}

}  // namespace
}  // namespace tb
