/*
 * Turns a packed subscription into its display and ISO texts and judges which century a stored
 * date text falls in. The subscription's date half is checked against the calendar once and the
 * verdict kept in a table, while its time of day is checked at every call. The texts returned are
 * views into the object's own buffers, so the next call of OfSubscription may overwrite them.
 */
#include "report/export_dates.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/conversions.h"
#include "core/user_record_fields.h"
#include "report/record_dates.h"

namespace tb {

namespace {

constexpr std::size_t kTextDays = 12 * 31 * 100;
constexpr std::size_t kPackedDays = 1 << 16;

}  // namespace

ExportDates::ExportDates(const host::CalendarDate& today)
    : today_(today), textDays_(kTextDays), birthDays_(kTextDays), packedDays_(kPackedDays) {}

// The century as a number, 19 for 05-17-85, or kNone when the text names no calendar day. With
// today in 2024, 05-17-30 gives 20, but 19 as a birth date.
std::uint8_t ExportDates::JudgeText(std::string_view date, bool birth) const {
  std::optional<RecordDateTime> parsed = ParseRecordDate(date);
  if (parsed && birth) parsed = BirthDateBefore(*parsed, today_);
  return parsed ? static_cast<std::uint8_t>(parsed->year / 100) : kNone;
}

DateTexts ExportDates::OfSubscription(std::int32_t packed) {
  DateTexts texts;
  if (packed <= kNoSubscriptionLimit) return texts;
  texts.hasText = true;
  const auto bits = static_cast<std::uint32_t>(packed);
  const unsigned hour = (bits >> 11) & 0x1F;
  const unsigned minute = (bits >> 5) & 0x3F;
  const unsigned twoSeconds = bits & 0x1F;
  // The upper 16 bits are the date alone, so every time of one day shares an entry.
  std::uint8_t& judged = packedDays_[bits >> 16];
  if (judged == kUnknown) {
    // The date alone: the time of day 00:00:00 is always valid.
    judged = DecodePackedDateTime(static_cast<std::int32_t>(bits & 0xFFFF0000u)) ? 2 : kNone;
  }
  // Seconds are stored halved: 29 stands for 58.
  if (judged == kNone || hour > 23 || minute > 59 || twoSeconds > 29) {
    // A value that names no moment: shown as the program formats it.
    const std::string text = FormatPackedDateTime(packed);
    // A text longer than the buffer is cut.
    const std::size_t length = std::min(text.size(), sizeof text_);
    std::memcpy(text_, text.data(), length);
    texts.text = std::string_view(text_, length);
    return texts;
  }
  RecordDateTime date;
  date.year = 1980 + static_cast<int>(bits >> 25);
  date.month = static_cast<int>((bits >> 21) & 0x0F);
  date.day = static_cast<int>((bits >> 16) & 0x1F);
  date.hour = static_cast<int>(hour);
  date.minute = static_cast<int>(minute);
  WriteIsoDate(iso_, date, true);
  texts.hasIso = true;
  texts.iso = std::string_view(iso_, 16);
  // MM-DD-YY HH:MM from YYYY-MM-DDTHH:MM.
  const char text[] = {iso_[5], iso_[6], '-',      iso_[8],  iso_[9], '-',      iso_[2],
                       iso_[3], ' ',     iso_[11], iso_[12], ':',     iso_[14], iso_[15]};
  std::memcpy(text_, text, sizeof text);
  texts.text = std::string_view(text_, sizeof text);
  return texts;
}

}  // namespace tb
