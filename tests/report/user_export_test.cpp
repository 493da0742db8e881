#include "report/user_export.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/user_record_fields.h"
#include "host/cp437.h"

namespace tb {
namespace {

// One thread for the files a thread cannot gain on (a board of 32,767 users is
// one); more only for larger files, never more than the process may run on or
// than eight.
TEST(ExportWorkers, OneThreadBelowTheSizeThatGainsAndNoMoreThanTheProcessorsAllowed) {
  struct Case {
    std::int32_t records;
    unsigned processors;
    unsigned workers;
  };
  const Case cases[] = {
      {0, 15, 1},
      {32767, 15, 1},
      {2 * kExportRecordsPerWorker - 1, 15, 1},
      {2 * kExportRecordsPerWorker, 15, 2},
      {1000000, 15, 8},
      {1000000, 1, 1},
      {1000000, 3, 3},
      {2000000000, 64, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExportWorkers(c.records, c.processors), c.workers) << c.records << " on " << c.processors;
  }
}

// A text of the record in its quotes, escaped byte by byte: whatever byte needs its escape or its
// UTF-8 form, at whatever place of a text of whatever length up to the field's width (the
// length byte above the width reads as the full width), the text comes out the same; for a
// wide text and for a short one (each is looked at through a window of its own size).
TEST(ExportedRecord, EscapesEveryByteThatNeedsItWhereverItStands) {
  namespace f = user_field;
  for (const UserField* field : {&f::kUserName, &f::kPhoneNumber}) {
    const std::size_t width = TextWidth(*field);
    for (const ExportFormat format : {ExportFormat::kCsv, ExportFormat::kJson}) {
      const bool json = format == ExportFormat::kJson;
      ExportOptions options;
      options.format = format;
      options.today = host::CalendarDate{2026, 6, 15};
      const std::uint8_t specials[] = {'"', '\\', 0x00, 0x1F, 0x7F, 0x80, 0xFF, 'x'};
      for (const std::uint8_t special : specials) {
        for (const std::size_t length : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{16}, std::size_t{17}, width}) {
          if (length > width) continue;
          for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            std::array<std::uint8_t, kUserRecordSize> record{};
            // What lies past the text in the record must not count: a quote right after it.
            record.fill('"');
            for (std::size_t i = 0; i < length; ++i) record[field->offset + 1 + i] = 'a' + i % 26;
            record[field->offset + 1 + at] = special;
            for (const std::uint8_t stored : {static_cast<std::uint8_t>(length), std::uint8_t{0xFF}}) {
              if (stored != length && length != width) continue;
              record[field->offset] = stored;
              // The other texts are all quotes: only this one has letters.
              std::string expected = json ? "\"" + std::string(field->name) + "\":\"" : ",\"";
              for (std::size_t i = 0; i < length; ++i) {
                const std::uint8_t c = record[field->offset + 1 + i];
                if (c == '"') {
                  expected += json ? "\\\"" : "\"\"";
                } else if (c == '\\' && json) {
                  expected += "\\\\";
                } else {
                  host::AppendCp437AsUtf8(expected, c);
                }
              }
              expected += "\",";
              std::string text;
              AppendExportedRecord(options, record.data(), 0, text);
              EXPECT_NE(text.find(expected), std::string::npos)
                  << field->name << (json ? " json" : " csv") << " byte " << int{special} << " at " << at << " of "
                  << length << ": " << text;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tb
