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

// Two decimal digits at text, or -1.
int TwoDigits(const char* text) {
  const unsigned a = static_cast<unsigned char>(text[0]) - '0';
  const unsigned b = static_cast<unsigned char>(text[1]) - '0';
  return a <= 9 && b <= 9 ? static_cast<int>(a * 10 + b) : -1;
}

}  // namespace

ExportDates::ExportDates(const host::CalendarDate& today)
    : today_(today), textDays_(kTextDays), birthDays_(kTextDays), packedDays_(kPackedDays) {}

int ExportDates::TextCentury(std::string_view date, bool birth) {
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return 0;
  const int month = TwoDigits(date.data());
  const int day = TwoDigits(date.data() + 3);
  const int yy = TwoDigits(date.data() + 6);
  // Every month and day outside these is no calendar day of any year.
  if (month < 1 || month > 12 || day < 1 || day > 31 || yy < 0) return 0;
  std::uint8_t& judged =
      (birth ? birthDays_ : textDays_)[static_cast<std::size_t>(((month - 1) * 31 + (day - 1)) * 100 + yy)];
  if (judged == kUnknown) {
    std::optional<RecordDateTime> parsed = ParseRecordDate(date);
    if (parsed && birth) parsed = BirthDateBefore(*parsed, today_);
    judged = parsed ? static_cast<std::uint8_t>(parsed->year / 100) : kNone;
  }
  return judged == kNone ? 0 : judged;
}

DateTexts ExportDates::OfText(std::string_view stored, StoredDateForm form) {
  DateTexts texts;
  const bool withTime = form == StoredDateForm::kDateTime;
  if (withTime && (stored.size() != 14 || stored[8] != ' ' || stored[11] != ':')) return texts;
  const int century =
      TextCentury(stored.substr(0, withTime ? 8 : stored.size()), form == StoredDateForm::kBirthDate);
  if (century == 0) return texts;
  // YYYY-MM-DD from MM-DD-YY.
  iso_[0] = static_cast<char>('0' + century / 10);
  iso_[1] = static_cast<char>('0' + century % 10);
  const char date[] = {stored[6], stored[7], '-', stored[0], stored[1], '-', stored[3], stored[4]};
  std::memcpy(iso_ + 2, date, sizeof date);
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

DateTexts ExportDates::OfSubscription(std::int32_t packed) {
  DateTexts texts;
  if (packed <= kNoSubscriptionLimit) return texts;
  texts.hasText = true;
  const auto bits = static_cast<std::uint32_t>(packed);
  const unsigned hour = (bits >> 11) & 0x1F;
  const unsigned minute = (bits >> 5) & 0x3F;
  const unsigned twoSeconds = bits & 0x1F;
  std::uint8_t& judged = packedDays_[bits >> 16];
  if (judged == kUnknown) {
    // The date alone: the time of day 00:00:00 is always valid.
    judged = DecodePackedDateTime(static_cast<std::int32_t>(bits & 0xFFFF0000u)) ? 2 : kNone;
  }
  if (judged == kNone || hour > 23 || minute > 59 || twoSeconds > 29) {
    // A value that names no moment: shown as the program formats it.
    const std::string text = FormatPackedDateTime(packed);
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
