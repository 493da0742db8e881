#include "report/export_dates.h"

#include <gtest/gtest.h>

#include <string>

#include "core/conversions.h"
#include "report/record_dates.h"

namespace tb {
namespace {

std::string Iso(const std::optional<RecordDateTime>& date, bool withTime) {
  return date ? IsoDate(*date, withTime) : "none";
}

std::string Iso(const DateTexts& texts) { return texts.hasIso ? std::string(texts.iso) : "none"; }

// Each date met again gives what it gave the first time, and both are what the
// date read on its own gives: around month and day limits, leap days, both
// centuries, the birth dates that today puts a century earlier (also into the
// 1800s, on a clock set back), and texts that are no date.
TEST(ExportDates, GiveWhatEachDateReadOnItsOwnGives) {
  for (const host::CalendarDate today : {host::CalendarDate{2026, 6, 15}, host::CalendarDate{1990, 1, 1}}) {
    ExportDates dates(today);
    std::vector<std::string> texts;
    for (const char* month : {"00", "01", "02", "06", "12", "13", "1x"}) {
      for (const char* day : {"00", "01", "14", "15", "16", "28", "29", "30", "31", "32"}) {
        for (const char* year : {"00", "01", "04", "26", "27", "79", "80", "96", "99"}) {
          texts.push_back(std::string(month) + "-" + day + "-" + year);
        }
      }
    }
    for (const std::string extra : {"", "06-15-2", "06/15-26", "06-15-26 ", " 6-15-26"})
      texts.push_back(extra);
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : texts) {
        EXPECT_EQ(Iso(dates.OfText(text, StoredDateForm::kDate)), Iso(ParseRecordDate(text), false)) << text;
        std::optional<RecordDateTime> birth = ParseRecordDate(text);
        if (birth) birth = BirthDateBefore(*birth, today);
        EXPECT_EQ(Iso(dates.OfText(text, StoredDateForm::kBirthDate)), Iso(birth, false)) << text;
        for (const char* time : {" 00:00", " 23:59", " 24:00", " 12:60", " 1x:00", "-12:00"}) {
          const std::string stored = text + time;
          EXPECT_EQ(Iso(dates.OfText(stored, StoredDateForm::kDateTime)),
                    Iso(ParseRecordDateTime(stored), true))
              << stored;
        }
      }
    }
  }
}

TEST(ExportDates, GiveEachSubscriptionAsItsPackedValueReadOnItsOwn) {
  ExportDates dates(host::CalendarDate{2026, 6, 15});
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
                                 packed(2026, 13, 1, 0, 0, 0),
                                 packed(2026, 1, 1, 24, 0, 0),
                                 packed(2026, 1, 1, 12, 60, 0),
                                 packed(2026, 1, 1, 12, 0, 30),
                                 -1};
  for (int round = 0; round < 2; ++round) {
    for (const std::int32_t value : values) {
      const DateTexts texts = dates.OfSubscription(value);
      const std::optional<RecordDateTime> date = DecodePackedDateTime(value);
      EXPECT_EQ(texts.hasText, value > 0x00210000) << value;
      if (texts.hasText) {
        EXPECT_EQ(texts.text, FormatPackedDateTime(value)) << value;
      }
      EXPECT_EQ(Iso(texts), texts.hasText ? Iso(date, true) : "none") << value;
    }
  }
}

}  // namespace
}  // namespace tb
