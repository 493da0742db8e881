#include "converter/pcb_user_record.h"

#include <gtest/gtest.h>

namespace tb::converter {
namespace {

std::string Bytes(const std::array<std::uint8_t, kPcbUserRecordSize>& record, std::size_t offset,
                  std::size_t width) {
  return std::string(reinterpret_cast<const char*>(record.data()) + offset, width);
}

TEST(EncodePcbUserRecord, WritesEveryFieldAtItsOffset) {
  ListingEntry entry;
  entry.nameField = "SMITH, JOHN              ";
  entry.phone = "303-555-1212";
  entry.address = "DENVER, CO              ";
  entry.password = "SECRET      ";
  const auto record = EncodePcbUserRecord(MakePcbUserRecord(entry, PcbUserName(entry.nameField), 110));

  const std::string z(1, '\0');
  struct Field {
    std::size_t offset;
    std::string bytes;
  };
  const Field fields[] = {
      {0, "JOHN SMITH" + std::string(15, ' ')},
      {25, "DENVER, CO" + std::string(14, ' ')},
      {49, "SECRET      "},
      {61, "303-555-1212 "},  // a 12-character phone gets one blank
      {74, "303-555-1212 "},
      {87, "91080100:00NZ"},
      {100, "\x01"},
      {101, "910801"},
      {107, "\x6e"},  // 110
      {108, z + z},
      {110, "\x17"},
      {111, std::string(12, '\0')},
      {123, std::string(60, ' ')},
      {183, z + z},
      {185, "000000"},
      {191, z + z},
      {193, "\x01" + std::string(4, '\0') + "\x01" + std::string(4, '\0') + "\x01" + std::string(4, '\0')},
      {208, std::string(16, '\0')},
      {224, "N"},
      {225, std::string(160, '\0')},
      {385, "\x05"},
      {386, std::string(14, '\0')},
  };
  std::size_t next = 0;
  for (const Field& f : fields) {
    EXPECT_EQ(f.offset, next) << "the table has a gap before " << f.offset;
    EXPECT_EQ(Bytes(record, f.offset, f.bytes.size()), f.bytes) << "offset " << f.offset;
    next = f.offset + f.bytes.size();
  }
  EXPECT_EQ(next, kPcbUserRecordSize);
}

TEST(EncodePcbUserRecord, CutsAndFillsTheTexts) {
  PcbUserRecord record;
  record.userName = "A NAME LONGER THAN TWENTY-FIVE";
  record.cityState = "A CITY LONGER THAN TWENTY-FOUR";
  record.password = "VERYLONGPASSWORD";
  record.dataPhone = "1";
  const auto bytes = EncodePcbUserRecord(record);
  EXPECT_EQ(Bytes(bytes, 0, 25), "A NAME LONGER THAN TWENTY");
  EXPECT_EQ(Bytes(bytes, 25, 24), "A CITY LONGER THAN TWENT");
  EXPECT_EQ(Bytes(bytes, 49, 12), "VERYLONGPASS");
  EXPECT_EQ(Bytes(bytes, 61, 13), "1" + std::string(12, ' '));
}

TEST(EncodeListedUser, GivesTheBytesOfTheRecordEncodedFieldByField) {
  struct Case {
    std::string nameField, phone, address, password;
    std::uint8_t level;
  };
  const Case cases[] = {
      {"SMITH, JOHN              ", "303-555-1212", "DENVER, CO              ", "SECRET      ", 110},
      {"", "", "", "", 0},
      {"A, B", "1", "X", "P", 255},
      // Longer than their fields: cut.
      {std::string(40, 'N'), std::string(20, '7'), std::string(30, 'C'), std::string(15, 'S'), 20},
      {"\xb0\xff, \x01", "\t", "\x1a\r", "\x80", 100},
  };
  for (const Case& c : cases) {
    ListingEntry entry;
    entry.nameField = c.nameField;
    entry.phone = c.phone;
    entry.address = c.address;
    entry.password = c.password;
    const std::string name = PcbUserName(entry.nameField);
    std::array<std::uint8_t, kPcbUserRecordSize> fast;
    fast.fill(0xA5);  // what the room held before
    EncodeListedUser(entry, name, c.level, fast.data());
    EXPECT_EQ(fast, EncodePcbUserRecord(MakePcbUserRecord(entry, name, c.level))) << c.nameField;
  }
}

TEST(PcbUserName, TurnsTheListedNameFirstNameFirst) {
  const std::pair<std::string, std::string> cases[] = {
      {"SMITH, JOHN              ", "JOHN SMITH"},
      {", SYSOP                  ", "SYSOP "},
      // The field is cut to its 25 columns before the parts are swapped.
      {"VANDERBILT-SMITHSON, JONA", "JONA VANDERBILT-SMITHSON"},
      {"VAN DYKE, JOHN", "JOHN VAN DYKE"},
      {"A, B, C", "C A, B"},  // the last comma wins
      {"SMITH,  JOHN", "JOHN SMITH"},
      {"A,BC", "C A"},  // the character after the comma is taken for the listing's blank
      {"A,", " A"},
      {",", " "},
      {"Smith, john", "john Smith"},  // letter case unchanged
      // No comma (a last name filling the field): the name itself, never another user's.
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"  LONELY   ", "LONELY"},
      {"", ""},
  };
  for (const auto& [field, name] : cases) EXPECT_EQ(PcbUserName(field), name) << field;
}

// The name turned round as the plain steps say it: the trailing blanks dropped, split at the
// last comma, the character after it skipped, then the leading blanks of the first name.
std::string NameByTheSteps(std::string_view field) {
  const std::size_t last = field.find_last_not_of(' ');
  const std::string_view name = last == std::string_view::npos ? std::string_view() : field.substr(0, last + 1);
  const std::size_t comma = name.rfind(',');
  auto dropLeading = [](std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    return std::string(text);
  };
  if (comma == std::string_view::npos) return dropLeading(name);
  const std::string_view first = comma + 2 <= name.size() ? name.substr(comma + 2) : std::string_view();
  return dropLeading(first) + " " + std::string(name.substr(0, comma));
}

// Every field of up to 10 characters made of blanks, commas and a letter, and longer ones with
// blanks and commas wherever the eight-byte steps of the scan fall.
TEST(PcbUserName, GivesWhatThePlainStepsGiveForAnyField) {
  const char alphabet[] = {' ', ',', 'A'};
  for (std::size_t length = 0; length <= 10; ++length) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < length; ++i) count *= 3;
    for (std::size_t n = 0; n < count; ++n) {
      std::string field;
      for (std::size_t i = 0, rest = n; i < length; ++i, rest /= 3) field += alphabet[rest % 3];
      ASSERT_EQ(PcbUserName(field), NameByTheSteps(field)) << "[" << field << "]";
    }
  }
  for (std::size_t length = 11; length <= 40; ++length) {
    for (std::size_t comma = 0; comma <= length; ++comma) {
      for (std::size_t blanks = 0; blanks <= length; blanks += 3) {
        std::string field(length, 'N');
        for (std::size_t i = 0; i < blanks; ++i) field[length - 1 - i] = ' ';
        if (comma < length) field[comma] = ',';
        if (comma + 2 < length) field[comma + 2] = ' ';
        ASSERT_EQ(PcbUserName(field), NameByTheSteps(field)) << "[" << field << "]";
      }
    }
  }
}

TEST(ConvertedSecurityLevel, MapsTheBbsLevelsAndRefusesWhatAByteCannotHold) {
  const std::pair<std::string, std::optional<std::uint8_t>> cases[] = {
      {"999", 110}, {"50", 100}, {"20", 20}, {"0", 0}, {"255", 255}, {"+7", 7},
      {"", 0}, {"abc", 0}, {"12abc", 0}, {"-", 0},  // not a number: 0
      {" 30 ", 30}, {"10.6", 11}, {"-0.4", 0},
      {"300", std::nullopt}, {"1000", std::nullopt}, {"256", std::nullopt}, {"-1", std::nullopt},
      {std::string(400, '9'), std::nullopt},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(ConvertedSecurityLevel(text), level) << text;
}

}  // namespace
}  // namespace tb::converter
