#include "converter/listing_reader.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "converter/listing_text.h"

namespace tb::converter {
namespace {

using test::JoinLines;
using test::ListedUser;
using test::ListingEntryLines;
using test::ListingText;

// Every line of text, read through blocks of blockSize bytes.
std::vector<std::string> AllLines(const std::string& text, std::size_t blockSize) {
  ListingLines lines = ListingLines::OfText(text, blockSize);
  std::vector<std::string> result;
  std::string_view line;
  while (lines.Next(line) == LineRead::Line) result.emplace_back(line);
  EXPECT_EQ(lines.LinesRead(), static_cast<std::int64_t>(result.size()));
  return result;
}

// Every byte below 20h other than CR, LF and 1Ah.
std::string Controls() {
  std::string bytes;
  for (char c = 0; c < 0x20; ++c) {
    if (c != '\r' && c != '\n' && c != 0x1A) bytes += c;
  }
  return bytes;
}

TEST(ListingLines, EndsLinesAtCrLfLfOrCrAndTheInputAt1Ah) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},        // a last line without its end still counts
      {"a\n\r\n\rb\r\r\n", {"a", "", "", "b", ""}},
      {"a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},  // 1Ah ends the input, even mid-line
      {"\x1a", {}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      // Line ends on both sides of the 64-byte steps the scan takes, a CR LF across one.
      {std::string(62, 'a') + "\r\n" + std::string(63, 'b') + "\r\n" + std::string(62, 'c') + "\r\r\n\n" +
           std::string(64, 'd') + "\x1a" + "e\r\n",
       {std::string(62, 'a'), std::string(63, 'b'), std::string(62, 'c'), "", "", std::string(64, 'd')}},
      // The other control bytes end nothing.
      {Controls() + "\r\n" + std::string(40, 'x') + Controls() + "\n" + Controls(),
       {Controls(), std::string(40, 'x') + Controls(), Controls()}},
  };
  for (const Case& c : cases) {
    // Blocks of every size up to the text's, so that line ends fall across block edges.
    for (std::size_t block = 1; block <= c.text.size() + 1; ++block) {
      EXPECT_EQ(AllLines(c.text, block), c.lines) << testing::PrintToString(c.text) << " block " << block;
    }
  }
}

TEST(ListingLines, KeepsTheFirst255CharactersOfALongLine) {
  const std::string longLine(100000, 'x');
  const std::vector<std::string> lines = AllLines(longLine + "\r\nnext\r\n", 4096);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(kListingLineLimit, 'x'));
  EXPECT_EQ(lines[1], "next");
}

TEST(ListingLines, ReportsAReadError) {
  int calls = 0;
  ListingLines lines([&calls](char* buffer, std::size_t) -> std::int64_t {
    if (calls++ > 0) return -EIO;
    std::copy_n("one\r\ntw", 7, buffer);
    return 7;
  });
  std::string_view line;
  EXPECT_EQ(lines.Next(line), LineRead::Line);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(lines.Next(line), LineRead::Error);
  EXPECT_EQ(lines.Error(), EIO);
}

TEST(ReadListingEntry, TakesTheValuesFromTheirLinesAndColumns) {
  ListedUser john;
  ListedUser sysop;
  sysop.name = "SYSOP";
  sysop.phone = "555-1234";
  sysop.cityState = "A CITY THAT IS LONGER THAN TWENTY-FOUR";
  sysop.password = "VERYLONGPASSWORD";
  sysop.securityLevel = "-1";
  ListingLines lines = ListingLines::OfText(ListingText({john, sysop}));
  bool firstEntryRead = false;
  ListingEntry entry;

  ASSERT_EQ(ReadListingEntry(lines, firstEntryRead, entry), EntryRead::Complete);
  EXPECT_TRUE(firstEntryRead);
  EXPECT_EQ(entry.nameField, "SMITH, JOHN              ");  // columns 15-39
  EXPECT_EQ(entry.phone, "303-555-1212");
  EXPECT_EQ(entry.address, "DENVER, CO              ");     // columns 15-38
  EXPECT_EQ(entry.birthday, "01-02-60");
  EXPECT_EQ(entry.password, "SECRET      ");                 // columns 15-26
  EXPECT_EQ(entry.securityText, "20");
  EXPECT_EQ(entry.valueLinesRead, 4);

  ASSERT_EQ(ReadListingEntry(lines, firstEntryRead, entry), EntryRead::Complete);
  EXPECT_EQ(entry.nameField, ", SYSOP                  ");
  EXPECT_EQ(entry.phone, "555-1234");
  EXPECT_EQ(entry.address, "A CITY THAT IS LONGER TH");
  EXPECT_EQ(entry.password, "VERYLONGPASS");
  EXPECT_EQ(entry.securityText, "-1");

  EXPECT_EQ(ReadListingEntry(lines, firstEntryRead, entry), EntryRead::InputEnded);
  EXPECT_EQ(entry.valueLinesRead, 0);
}

// The listing of two users cut after every number of lines: whole entries are read, the
// end right after an entry (with or without its empty last line) is the normal end, and an
// end anywhere inside an entry is an entry cut short.
TEST(ReadListingEntry, TellsTheNormalEndFromAnEntryCutShort) {
  std::vector<std::string> all = ListingEntryLines(ListedUser{}, 1, 0);
  const std::vector<std::string> second = ListingEntryLines(ListedUser{}, 2, 1);
  all.insert(all.end(), second.begin(), second.end());
  for (std::size_t kept = 0; kept <= all.size(); ++kept) {
    ListingLines lines = ListingLines::OfText(
        JoinLines(std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept))));
    bool firstEntryRead = false;
    ListingEntry entry;
    int complete = 0;
    EntryRead read;
    while ((read = ReadListingEntry(lines, firstEntryRead, entry)) == EntryRead::Complete) ++complete;
    EXPECT_EQ(complete, kept >= 21 ? 2 : kept >= 10 ? 1 : 0) << kept << " lines";
    const bool atAnEnd = kept == 0 || kept == 10 || kept == 11 || kept == 21 || kept == 22;
    EXPECT_EQ(read, atAnEnd ? EntryRead::InputEnded : EntryRead::CutShort) << kept << " lines";
  }
}

// A read that fails at any point of the listing stops the entry in hand as a read error, never
// as the end of the listing or an entry cut short.
TEST(ReadListingEntry, AReadErrorAnywhereIsAReadError) {
  const std::string text = ListingText({ListedUser{}, ListedUser{}});
  for (std::size_t good = 0; good <= text.size(); ++good) {
    std::size_t offset = 0;
    ListingLines lines(
        [&](char* buffer, std::size_t n) -> std::int64_t {
          if (offset == good) return -EIO;
          const std::size_t count = std::min(n, good - offset);
          std::copy_n(text.data() + offset, count, buffer);
          offset += count;
          return static_cast<std::int64_t>(count);
        },
        7);
    bool firstEntryRead = false;
    ListingEntry entry;
    int complete = 0;
    EntryRead read;
    while ((read = ReadListingEntry(lines, firstEntryRead, entry)) == EntryRead::Complete) ++complete;
    EXPECT_EQ(read, EntryRead::ReadError) << good << " bytes";
    EXPECT_LE(complete, 2);
  }
}

TEST(ReadListingEntry, BlankLinesAfterTheLastEntryAreTheNormalEnd) {
  ListingLines lines = ListingLines::OfText(ListingText({ListedUser{}}) + "\r\n   \r\n\x1a");
  bool firstEntryRead = false;
  ListingEntry entry;
  EXPECT_EQ(ReadListingEntry(lines, firstEntryRead, entry), EntryRead::Complete);
  EXPECT_EQ(ReadListingEntry(lines, firstEntryRead, entry), EntryRead::InputEnded);
}

// Nothing looks at the labels: an extra first line moves every value one line up.
TEST(ReadListingEntry, AListingShiftedByALineGivesValuesFromTheWrongLines) {
  ListingLines lines = ListingLines::OfText("extra\r\n" + ListingText({ListedUser{}}));
  bool firstEntryRead = false;
  ListingEntry entry;
  ASSERT_EQ(ReadListingEntry(lines, firstEntryRead, entry), EntryRead::Complete);
  EXPECT_EQ(entry.nameField, "1 ... RECORD NO. 0");        // the caller line's columns
  EXPECT_EQ(entry.securityText, "3" + std::string(30, ' '));  // the DOWNLOADS line's value
}

}  // namespace
}  // namespace tb::converter
