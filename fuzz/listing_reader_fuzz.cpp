// tb2pcb's listing reader on any bytes: it ends, every line is at most 255 characters without
// a line end or 1Ah in it, every value fits its columns, the entries do not depend on how the
// input is cut into blocks, and every entry read whole converts into a record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/listing_reader.h"
#include "converter/pcb_user_record.h"

namespace {

using tb::converter::EntryRead;
using tb::converter::ListingEntry;
using tb::converter::ListingLines;

void Check(bool condition) {
  if (!condition) std::abort();
}

// An entry's values as they were read (an entry's own views last only until the next read).
struct KeptEntry {
  std::string nameField, phone, address, birthday, password, securityText;
  int valueLinesRead;
  explicit KeptEntry(const ListingEntry& e)
      : nameField(e.nameField), phone(e.phone), address(e.address), birthday(e.birthday),
        password(e.password), securityText(e.securityText), valueLinesRead(e.valueLinesRead) {}
  bool operator==(const KeptEntry&) const = default;
};

struct Reading {
  std::vector<KeptEntry> entries;
  EntryRead last = EntryRead::InputEnded;
  bool operator==(const Reading&) const = default;
};

Reading ReadAll(const std::string& text, std::size_t blockSize) {
  ListingLines lines = ListingLines::OfText(text, blockSize);
  Reading reading;
  bool firstEntryRead = false;
  ListingEntry entry;  // read into again and again, as the converter does
  for (;;) {
    reading.last = tb::converter::ReadListingEntry(lines, firstEntryRead, entry);
    Check(entry.nameField.size() <= 25 && entry.phone.size() <= 13 && entry.address.size() <= 24 &&
          entry.birthday.size() <= 8 && entry.password.size() <= 12 && entry.securityText.size() <= 31);
    reading.entries.emplace_back(entry);
    if (reading.last != EntryRead::Complete) break;
    Check(entry.valueLinesRead == 4);
    // Each whole entry takes at least 10 lines, so the loop ends.
    Check(lines.LinesRead() >= static_cast<std::int64_t>(reading.entries.size()) * 10);
    std::string name = tb::converter::PcbUserName(entry.nameField);
    Check(name.size() <= 26);
    const auto level = tb::converter::ConvertedSecurityLevel(entry.securityText);
    const auto record = tb::converter::EncodePcbUserRecord(
        tb::converter::MakePcbUserRecord(entry, name, level.value_or(0)));
    Check(record[107] == level.value_or(0) && record[385] == 5);
    std::array<std::uint8_t, tb::converter::kPcbUserRecordSize> inPlace;
    tb::converter::EncodeListedUser(entry, name, level.value_or(0), inPlace.data());
    Check(inPlace == record);
  }
  Check(reading.last != EntryRead::ReadError);
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  ListingLines lines = ListingLines::OfText(text, 7);
  std::string_view line;
  std::int64_t count = 0;
  while (lines.Next(line) == tb::converter::LineRead::Line) {
    ++count;
    Check(line.size() <= tb::converter::kListingLineLimit);
    Check(line.find_first_of("\r\n\x1a") == std::string_view::npos);
  }
  Check(count <= static_cast<std::int64_t>(size) + 1);

  // Byte by byte and all in one block.
  Check(ReadAll(text, 1) == ReadAll(text, size + 1));
  return 0;
}
