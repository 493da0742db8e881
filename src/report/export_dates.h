#pragma once
// The export's texts for the dates of the records, each distinct date judged
// once: whether a stored MM-DD-YY (also the date part of the last call's
// MM-DD-YY HH:MM) or the date part of a packed subscription names a calendar
// day, and the century of its year, are kept in a small table of every date
// they can name (a byte each, so it stays in the processor's cache); the ISO
// text is then the stored digits in another order. Times are checked and
// copied.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/clock.h"

namespace tb {

// How a stored date text is read.
enum class StoredDateForm {
  kDate,       // MM-DD-YY
  kDateTime,   // MM-DD-YY HH:MM
  kBirthDate,  // MM-DD-YY, put before today
};

// The texts of one stored value, valid until the next call: the date as the
// column shows it (the subscription's MM-DD-YY HH:MM) and its ISO 8601 form;
// each may be missing (no valid date, no value).
struct DateTexts {
  bool hasText = false;
  bool hasIso = false;
  std::string_view text;
  std::string_view iso;
};

class ExportDates {
 public:
  explicit ExportDates(const host::CalendarDate& today);

  // The ISO form of a stored date text (hasText false). Inline: the export asks
  // four times a record, and almost every answer is a look-up in the table.
  DateTexts OfText(std::string_view stored, StoredDateForm form) {
    DateTexts texts;
    const bool withTime = form == StoredDateForm::kDateTime;
    if (withTime && (stored.size() != 14 || stored[8] != ' ' || stored[11] != ':')) return texts;
    if (!withTime && stored.size() != 8) return texts;
    const int century = TextCentury(stored.data(), form == StoredDateForm::kBirthDate);
    if (century == 0) return texts;
    // YYYY-MM-DD from MM-DD-YY.
    const char date[] = {static_cast<char>('0' + century / 10),
                         static_cast<char>('0' + century % 10),
                         stored[6], stored[7], '-', stored[0], stored[1], '-', stored[3], stored[4]};
    std::memcpy(iso_, date, sizeof date);
    texts.hasIso = true;
    texts.iso = std::string_view(iso_, 10);
    if (!withTime) return texts;
    const int hour = TwoDigits(stored.data() + 9);
    const int minute = TwoDigits(stored.data() + 12);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return DateTexts{};
    const char time[] = {'T', stored[9], stored[10], ':', stored[12], stored[13]};
    std::memcpy(iso_ + 10, time, sizeof time);
    texts.iso = std::string_view(iso_, 16);
    return texts;
  }
  // The texts of a packed subscription date-time: none at or below the value
  // that means none; MM-DD-YY HH:MM and its ISO form for a valid moment; the
  // value as the program formats it, without an ISO form, for one that names no
  // moment.
  DateTexts OfSubscription(std::int32_t packed);

 private:
  // What a date's table byte says: not judged yet, no calendar day, or the
  // century of a day.
  static constexpr std::uint8_t kUnknown = 0;
  static constexpr std::uint8_t kNone = 1;

  // Two decimal digits at text, or -1.
  static int TwoDigits(const char* text) {
    const unsigned a = static_cast<unsigned char>(text[0]) - '0';
    const unsigned b = static_cast<unsigned char>(text[1]) - '0';
    return a <= 9 && b <= 9 ? static_cast<int>(a * 10 + b) : -1;
  }
  // The century of the stored MM-DD-YY at date (19 or 20; 18 for a birth date
  // today puts there), or 0 for no calendar day.
  int TextCentury(const char* date, bool birth) {
    if (date[2] != '-' || date[5] != '-') return 0;
    const int month = TwoDigits(date);
    const int day = TwoDigits(date + 3);
    const int yy = TwoDigits(date + 6);
    // Every month and day outside these is no calendar day of any year.
    if (month < 1 || month > 12 || day < 1 || day > 31 || yy < 0) return 0;
    std::uint8_t& judged =
        (birth ? birthDays_ : textDays_)[static_cast<std::size_t>(((month - 1) * 31 + (day - 1)) * 100 + yy)];
    if (judged == kUnknown) judged = JudgeText(std::string_view(date, 8), birth);
    return judged == kNone ? 0 : judged;
  }
  // The table byte of a date met for the first time.
  std::uint8_t JudgeText(std::string_view date, bool birth) const;

  host::CalendarDate today_;
  // Indexed by month 1-12, day 1-31 and the two-digit year: kUnknown, kNone or
  // the century.
  std::vector<std::uint8_t> textDays_;
  std::vector<std::uint8_t> birthDays_;
  // Indexed by the 16 date bits of a packed date-time: kUnknown, kNone or 2 for
  // a day.
  std::vector<std::uint8_t> packedDays_;
  // Room for more than the texts: the export reads a whole window of 32 bytes.
  char text_[32];
  char iso_[16];
};

}  // namespace tb
