#pragma once
// The shared conversions: date texts, the day count, the DOS packed date-time, numbers,
// padding and trimming, directory and name normalisation. Pure except where a clock is passed.
//
// Years: a two-digit year is the year mod 100 (2000 gives "00"). Read back, 80-99 are
// 1980-1999 and 00-79 are 2000-2079, since DOS dates begin in 1980.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/clock.h"

namespace tb {

// Seconds since midnight, 0 to 86,399 (hundredths ignored).
std::int32_t SecondsOfDay(const host::TimeOfDay& time);
std::int32_t SecondsOfDay(host::Clock& clock);

// MM-DD-YY of a date; of today's date.
std::string TodayText(const host::CalendarDate& date);
std::string TodayText(host::Clock& clock);

// MM-DD-YY HH:MM of a packed DOS date-time.
std::string FormatPackedDateTime(std::int32_t packed);

// The packed DOS date-time of a text MM-DD-YY HH:MM (16-bit wrapping, nothing range-tested).
std::int32_t PackDateTimeText(std::string_view text);

// A day count whose differences are numbers of days, from a text MM-DD-YY.
double DayNumber(std::string_view text);

// The standard integer rule: leading blanks, an optional sign, then decimal digits, or "$"
// and hexadecimal digits, using the whole text. False (value 0) for an empty text, any other
// character, or a value beyond 32 bits.
bool ReadInteger(std::string_view text, std::int32_t& value);
// The same for a two-character piece of a date: 0 when it is not a number.
std::int32_t PieceValue(std::string_view text, std::size_t first, std::size_t count);

std::string NumberText(std::int32_t number);
std::string ZeroPadNumber(std::int32_t number, int width);
std::string PadTwoDigits(std::string_view text);
std::string PadRight(std::string_view text, int width);
std::string TrimBlanks(std::string_view text);
// The text with each control character (0-31 and 127) as '?', for a stored value in a log
// line or a job's output: there a CR LF would start a forged line, a 1Ah would end a DOS text
// file early and an escape, BEL or BS would work on the terminal.
std::string LineSafeText(std::string_view text);
std::string TrimUpper(std::string_view text);
// Trimmed, exactly one trailing separator. On this host the separator is "/" and the case
// of the path is kept, since upper-casing a Unix path breaks it.
std::string NormalizeDirectory(std::string_view text);
int DriveNumber(char letter);

struct NormalizedName {
  std::string text;            // what EnteredText becomes
  bool hasSeveralWords = false;
};
NormalizedName NormalizeName(std::string_view text);

std::string LastFirstName(std::string_view name);
// LastFirstName appended to out, for callers that form many keys into one text.
void AppendLastFirstName(std::string& out, std::string_view name);

}  // namespace tb
