/*
 * Turns fixed-column date texts, packed date-times, numbers and names into one another without
 * keeping any state. The date readers cut their columns out with PieceValue, which rests on
 * ReadInteger and turns an unreadable piece into 0, so a damaged text still yields a value instead
 * of an error. The writers build on NumberText and PadTwoDigits. The clock overloads only fetch
 * the time or date and pass it on.
 */
#include "core/conversions.h"

#include <cmath>

namespace tb {
namespace {

bool IsBlank(char c) { return c == ' '; }
// ASCII letters only: bytes above 127 pass unchanged, whatever the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits of a year, 2000 giving "00".
std::string TwoDigitYear(int year) { return PadTwoDigits(NumberText(((year % 100) + 100) % 100)); }

// A two-digit year read back: DOS dates start in 1980, so 00-79 are 2000-2079. Anything
// else a piece can hold (a sign, a hex digit) keeps the old 1900-based reading.
int FullYear(std::int32_t piece) { return piece >= 0 && piece < 80 ? 2000 + piece : 1900 + piece; }

}  // namespace

std::int32_t SecondsOfDay(const host::TimeOfDay& time) {
  return time.hour * 3600 + time.minute * 60 + time.second;
}

std::int32_t SecondsOfDay(host::Clock& clock) { return SecondsOfDay(clock.Now()); }

std::string TodayText(const host::CalendarDate& date) {
  return PadTwoDigits(NumberText(date.month)) + "-" + PadTwoDigits(NumberText(date.day)) + "-" +
         TwoDigitYear(date.year);
}

std::string TodayText(host::Clock& clock) { return TodayText(clock.Today()); }

// The high word holds the date (7 bits of years since 1980, 4 of month, 5 of day), the low word
// the time (5 bits of hour, 6 of minute, then seconds, which are dropped). 0x586573C0 gives
// "03-05-24 14:30".
std::string FormatPackedDateTime(std::int32_t packed) {
  // Unsigned, because years from 2044 on set the top bit and a signed shift would drag it into the
  // year.
  const auto value = static_cast<std::uint32_t>(packed);
  const std::uint32_t date = value >> 16;
  const std::uint32_t time = value & 0xFFFF;
  const int year = 1980 + static_cast<int>(date >> 9);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int day = static_cast<int>(date & 0x1F);
  const int hour = static_cast<int>(time >> 11);
  const int minute = static_cast<int>((time >> 5) & 0x3F);
  return PadTwoDigits(NumberText(month)) + "-" + PadTwoDigits(NumberText(day)) + "-" +
         TwoDigitYear(year) + " " + PadTwoDigits(NumberText(hour)) + ":" +
         PadTwoDigits(NumberText(minute));
}

// The seconds bits stay 0, so a value that had seconds does not survive a round trip through text.
// An unreadable piece counts as 0.
std::int32_t PackDateTimeText(std::string_view text) {
  const std::int32_t month = PieceValue(text, 0, 2);
  const std::int32_t day = PieceValue(text, 3, 2);
  const int year = FullYear(PieceValue(text, 6, 2));
  const std::int32_t hour = PieceValue(text, 9, 2);
  const std::int32_t minute = PieceValue(text, 12, 2);
  // 16-bit words as the DOS call computes them: wrapped, not range-tested.
  const auto dateWord = static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day);
  const auto timeWord = static_cast<std::uint16_t>(hour * 2048 + minute * 32);
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(dateWord) << 16) | timeWord);
}

double DayNumber(std::string_view text) {
  const double m = PieceValue(text, 0, 2);
  const double d = PieceValue(text, 3, 2);
  // Years counted from 1900, so that 2000 follows 1999 without a jump; every fourth year
  // is a leap year, which holds for all years a two-digit date can name here.
  const std::int32_t years = FullYear(PieceValue(text, 6, 2)) - 1900;
  const double y = years;
  // The quarter in 395.25 puts the 366-day step after a leap year: year 124 gives 44895, year 125
  // gives 45261.
  double n = std::trunc(y * 365.25 - 395.25) + std::trunc(m * 30.57) + d;
  // The 30.57 step gives February 30 days, so later months take back 1 or 2. 02-29-24 is 44895 +
  // 61 + 29 = 44985, and 03-01-24 is 44895 + 91 + 1 - 1 = 44986.
  if (m > 2) n -= (years % 4 == 0) ? 1 : 2;
  return n;
}

bool ReadInteger(std::string_view text, std::int32_t& value) {
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return false;
  std::int64_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
      int digit = HexDigit(text[i]);
      if (digit < 0) return false;
      magnitude = magnitude * 16 + digit;
      // Tested after each digit, so the 64-bit sum cannot overflow however long the text is.
      if (magnitude > 0xFFFFFFFFLL) return false;
    }
    // A hexadecimal figure is the 32-bit pattern itself ($FFFFFFFF is -1).
    auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    // Negated as unsigned, since negating $80000000 as a signed value would overflow. "-$1" gives
    // -1.
    value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)) : bits;
    return true;
  }
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Lets 2147483648 through because it is valid after a minus sign; the test below the loop
    // refuses it without one.
    if (magnitude > 2147483648LL) return false;
  }
  if (negative) magnitude = -magnitude;
  if (magnitude > 2147483647LL) return false;
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

std::int32_t PieceValue(std::string_view text, std::size_t first, std::size_t count) {
  // substr throws when it starts beyond the end, so a short text must stop here. A count that runs
  // past the end is merely cut.
  if (first >= text.size()) return 0;
  std::int32_t value = 0;
  // Leading blanks are accepted but trailing ones are not: " 5" gives 5, "5 " gives 0.
  if (!ReadInteger(text.substr(first, count), value)) return 0;
  return value;
}

std::string NumberText(std::int32_t number) { return std::to_string(number); }

std::string ZeroPadNumber(std::int32_t number, int width) {
  std::string text = NumberText(number);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

std::string PadTwoDigits(std::string_view text) {
  std::string result(text);
  while (result.size() < 2) result.insert(result.begin(), '0');
  return result;
}

std::string PadRight(std::string_view text, int width) {
  std::string result(text);
  if (static_cast<int>(result.size()) < width) result.append(static_cast<std::size_t>(width) - result.size(), ' ');
  return result;
}

std::string TrimBlanks(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string LineSafeText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    // Where char is signed, codes from 128 up would be negative and fall under the test for 32,
    // losing accented letters.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) c = '?';
  }
  return safe;
}

std::string TrimUpper(std::string_view text) {
  std::string result = TrimBlanks(text);
  for (char& c : result) c = Upper(c);
  return result;
}

// "data//" and "data" both give "data/". A lone "/" is emptied and then restored.
std::string NormalizeDirectory(std::string_view text) {
  std::string result = TrimBlanks(text);
  while (!result.empty() && result.back() == '/') result.pop_back();
  result.push_back('/');
  return result;
}

// 1 for A to 26 for Z in either case, 0 for anything else.
int DriveNumber(char letter) {
  const char upper = Upper(letter);
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' + 1 : 0;
}

// Capitalises the first letter and each one after a separator, and lowers the rest: "o'brien"
// becomes "O'Brien" and counts as several words.
NormalizedName NormalizeName(std::string_view text) {
  NormalizedName result;
  std::string name = TrimBlanks(text);
  bool capitalise = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    if (capitalise) {
      c = Upper(c);
      capitalise = false;
    } else {
      c = Lower(c);
    }
    const bool separator = c == ' ' || c == '.' || c == ';' || c == ',' || c == '-' || c == '\'';
    // A separator at the very end starts no new word, so "bob." stays a single one.
    if (separator && i + 1 < name.size()) {
      // "Jones;Bob": the first separator, if a semicolon, stands for the blank.
      if (c == ';' && !result.hasSeveralWords) c = ' ';
      // Set only after the semicolon test, so that later semicolons are kept.
      result.hasSeveralWords = true;
      capitalise = true;
    }
  }
  result.text = name;
  return result;
}

std::string LastFirstName(std::string_view name) {
  std::string key;
  AppendLastFirstName(key, name);
  return key;
}

// Splits at the first blank: "Bob Van Dyke" gives "Van Dyke, Bob", and a single word such as
// "Sysop" gives ", Sysop". The name must not point into out, which may reallocate between the
// appends.
void AppendLastFirstName(std::string& out, std::string_view name) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string_view::npos) {
    out.append(", ").append(name);
    return;
  }
  out.append(name.substr(blank + 1)).append(", ").append(name.substr(0, blank));
}

}  // namespace tb
