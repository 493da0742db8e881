#include "report/export_dates.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "report/record_dates.h"

namespace tb {
namespace {

std::string Iso(const std::optional<RecordDateTime>& date, bool withTime) {
  return date ? IsoDate(*date, withTime) : "none";
}

// What the export writes for a stored date text, or "none".
template <StoredDateForm kForm>
std::string Written(const ExportDates& dates, const std::string& stored) {
  char out[32];
  // The export reads a text through a window of 32 bytes of its record.
  char record[32] = {};
  stored.copy(record, sizeof record);
  const char* end = dates.WriteIso<kForm>(out, std::string_view(record, stored.size()));
  return end ? std::string(out, static_cast<std::size_t>(end - out)) : "none";
}

// Each date gives what the date read on its own gives: around month and day
// limits, leap days, both centuries, the birth dates that today puts a century
// earlier (also into the 1800s, on a clock set back), and texts that are no date.
TEST(ExportDates, GiveWhatEachDateReadOnItsOwnGives) {
  for (const host::CalendarDate today : {host::CalendarDate{2026, 6, 15}, host::CalendarDate{1990, 1, 1}}) {
    ExportDates dates(today);
    std::vector<std::string> texts;
    for (const char* month : {"00", "01", "02", "06", "12", "13", "1x", "1:", "0/", "0?", "\xfa" "1", "\xb1" "1"}) {
      for (const char* day : {"00", "01", "14", "15", "16", "28", "29", "30", "31", "32", "3?"}) {
        for (const char* year : {"00", "01", "04", "26", "27", "79", "80", "96", "99", "9:"}) {
          texts.push_back(std::string(month) + "-" + day + "-" + year);
        }
      }
    }
    // Separators a byte either side of the dash, and a digit where a dash stands.
    for (const std::string extra : {"", "06-15-2", "06/15-26", "06,15-26", "06-15.26", "06-1515-6", "06-15-26 ", " 6-15-26"})
      texts.push_back(extra);
    for (const std::string& text : texts) {
      EXPECT_EQ(Written<StoredDateForm::kDate>(dates, text), Iso(ParseRecordDate(text), false)) << text;
      std::optional<RecordDateTime> birth = ParseRecordDate(text);
      if (birth) birth = BirthDateBefore(*birth, today);
      EXPECT_EQ(Written<StoredDateForm::kBirthDate>(dates, text), Iso(birth, false)) << text;
      for (const char* time : {" 00:00", " 23:59", " 24:00", " 12:60", " 1x:00", "-12:00", " 1?:00", " 12:5:", " 12-30", " 12;30", " 12930", "\x1f" "12:30", "!12:30", " /0:00", " 0/:00"}) {
        const std::string stored = text + time;
        EXPECT_EQ(Written<StoredDateForm::kDateTime>(dates, stored), Iso(ParseRecordDateTime(stored), true))
            << stored;
      }
    }
  }
}

TEST(ExportDates, GiveEachSubscriptionAsItsPackedValueReadOnItsOwn) {
  auto packed = [](int year, int month, int day, int hour, int minute, int twoSeconds) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(year - 1980) << 25) | (month << 21) |
                                     (day << 16) | (hour << 11) | (minute << 5) | twoSeconds);
  };
  const std::int32_t values[] = {0,
                                 0x00210000,  // the value that means none
                                 0x00210001,
                                 packed(2026, 2, 28, 23, 59, 29),
                                 packed(2024, 2, 29, 0, 0, 0),
                                 packed(2025, 2, 29, 0, 0, 0),
                                 packed(2100, 2, 29, 0, 0, 0),
                                 packed(2107, 12, 31, 0, 0, 0),
                                 packed(2026, 4, 31, 0, 0, 0),
                                 packed(2026, 13, 1, 0, 0, 0),
                                 packed(2026, 1, 0, 0, 0, 0),
                                 packed(2026, 1, 1, 24, 0, 0),
                                 packed(2026, 1, 1, 12, 60, 0),
                                 packed(2026, 1, 1, 12, 0, 30),
                                 -1};
  std::vector<std::int32_t> all(std::begin(values), std::end(values));
  // Every year, month and day a packed value can hold, the time valid and not.
  for (int year = 1980; year < 2108; ++year) {
    for (int month = 0; month < 16; ++month) {
      for (int day = 0; day < 32; ++day) all.push_back(packed(year, month, day, day % 25, 59 + day % 2, 29));
    }
  }
  for (const std::int32_t value : all) {
    const SubscriptionMoment moment = ExportDates::ReadSubscription(value);
    const SubscriptionKind kind = moment.kind;
    const std::optional<RecordDateTime> date = DecodePackedDateTime(value);
    EXPECT_EQ(kind == SubscriptionKind::kNone, value <= 0x00210000) << value;
    EXPECT_EQ(kind == SubscriptionKind::kMoment, value > 0x00210000 && date) << value;
    if (kind != SubscriptionKind::kMoment) continue;
    char text[16];
    EXPECT_EQ(std::string_view(text, ExportDates::WriteMomentText(text, moment)), FormatPackedDateTime(value)) << value;
    char iso[16];
    EXPECT_EQ(std::string_view(iso, ExportDates::WriteMomentIso(iso, moment)), IsoDate(*date, true)) << value;
  }
}

}  // namespace
}  // namespace tb
