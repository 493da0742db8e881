#pragma once
// The export's texts for the dates of the records, each distinct date judged
// once: whether a stored MM-DD-YY (also the date part of the last call's
// MM-DD-YY HH:MM) or the date part of a packed subscription names a calendar
// day, and the century of its year, are kept in a small table of every date
// they can name (a byte each, so it stays in the processor's cache); the ISO
// text is then the stored digits in another order. Times are checked and
// copied.
#include <cstdint>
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

  // The ISO form of a stored date text (hasText false).
  DateTexts OfText(std::string_view stored, StoredDateForm form);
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
  // The century of a stored MM-DD-YY (19 or 20; 18 for a birth date today puts
  // there), or 0 for no calendar day.
  int TextCentury(std::string_view date, bool birth);

  host::CalendarDate today_;
  // Indexed by month 1-12, day 1-31 and the two-digit year: kUnknown, kNone or
  // the century.
  std::vector<std::uint8_t> textDays_;
  std::vector<std::uint8_t> birthDays_;
  // Indexed by the 16 date bits of a packed date-time: kUnknown, kNone or 2 for
  // a day.
  std::vector<std::uint8_t> packedDays_;
  char text_[24];
  char iso_[16];
};

}  // namespace tb
