#include "report/duplicate_report.h"

#include <algorithm>
#include <string_view>

#include "core/conversions.h"
#include "core/user_record.h"
#include "host/cp437.h"
#include "report/report_files.h"

namespace tb {
namespace {

// Records read at a time: large reads, the keys taken out while the block is at hand.
constexpr std::int32_t kBlockRecords = 832;

struct KindWords {
  const char* option;  // as typed after --duplicates, and the JSON's "kind"
  const char* values;  // for the heading
  const char* value;   // for a group whose value is not shown
  const char* key;     // the editor's key for the same search
};

KindWords WordsOf(DuplicateKind kind) {
  switch (kind) {
    case kBirthDateKind: return {"birthdates", "birth dates", "birth date", "F5"};
    case kPhoneKind: return {"phones", "phone numbers", "phone number", "F6"};
    default: return {"passwords", "passwords", "password", "F4"};
  }
}

// What one group shows: the shared value and the names of its records, as stored.
struct ShownGroup {
  std::string value;
  std::vector<std::string> names;
};

// Reads the count records of the user file block by block into block, calling
// visit(first record, records) for each; false, with the error line, when one cannot be read.
template <typename Visit>
bool ForEachBlock(OpenedFile& users, std::int32_t count, std::vector<std::uint8_t>& block, std::string& error,
                  Visit&& visit) {
  for (std::int32_t start = 0; start < count; start += kBlockRecords) {
    const std::int32_t records = std::min(kBlockRecords, count - start);
    if (!ReadWhole(users, static_cast<std::uint64_t>(start) * kUserRecordSize, block.data(),
                   static_cast<std::size_t>(records) * kUserRecordSize, error)) {
      return false;
    }
    visit(start, records);
  }
  return true;
}

// Every record's key, one block after the other; then, only if some are shared, a second pass
// for the names and values of the records in groups.
bool ReadGroups(OpenedFile& users, DuplicateKind kind, KeyTable& table, std::vector<DuplicateGroup>& groups,
                std::vector<ShownGroup>& shown, std::string& error) {
  const auto count = static_cast<std::int32_t>(
      std::min<std::int64_t>(users.size / static_cast<std::int64_t>(kUserRecordSize), INT32_MAX));
  const KeyField field = KeyFieldOf(kind);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRecords) * kUserRecordSize);
  std::vector<DuplicateKey> keys(static_cast<std::size_t>(kBlockRecords));
  KeyNumbering numbering(static_cast<std::size_t>(count));
  table.numbers.resize(static_cast<std::size_t>(count));
  const bool keysRead = ForEachBlock(users, count, block, error, [&](std::int32_t start, std::int32_t records) {
    for (std::int32_t i = 0; i < records; ++i) {
      keys[static_cast<std::size_t>(i)] = KeyOf(&block[static_cast<std::size_t>(i) * kUserRecordSize], field);
    }
    numbering.NumberEach(keys.data(), static_cast<std::size_t>(records), table.numbers.data() + start);
  });
  if (!keysRead) return false;
  table.distinct = numbering.Distinct();
  groups = DuplicateGroupsOf(table);
  if (groups.empty()) return true;

  // Where each record in a group is shown: its group and its place there.
  struct Place {
    std::int32_t group = -1, index = 0;
  };
  std::vector<Place> places(static_cast<std::size_t>(count));
  shown.resize(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    shown[g].names.resize(groups[g].size());
    for (std::size_t k = 0; k < groups[g].size(); ++k) {
      places[static_cast<std::size_t>(groups[g][k])] = {static_cast<std::int32_t>(g), static_cast<std::int32_t>(k)};
    }
  }
  return ForEachBlock(users, count, block, error, [&](std::int32_t start, std::int32_t records) {
    for (std::int32_t i = 0; i < records; ++i) {
      const Place place = places[static_cast<std::size_t>(start + i)];
      if (place.group < 0) continue;
      const std::uint8_t* record = &block[static_cast<std::size_t>(i) * kUserRecordSize];
      ShownGroup& group = shown[static_cast<std::size_t>(place.group)];
      group.names[static_cast<std::size_t>(place.index)] =
          host::Cp437ToUtf8(StringAt(record, user_field::kUserName));
      if (place.index == 0) group.value = host::Cp437ToUtf8(StringAt(record, field.offset, field.width));
    }
  });
}

// A JSON string of UTF-8 text without control codes (the code page's control glyphs were
// turned into their own characters).
std::string JsonString(std::string_view text) {
  std::string out(1, '"');
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string PairsText(std::int64_t pairs) {
  return std::to_string(pairs) + (pairs == 1 ? " pair" : " pairs");
}

std::string TextReport(const KindWords& words, bool showValues, std::int32_t records,
                       const std::vector<DuplicateGroup>& groups, const std::vector<ShownGroup>& shown) {
  std::int64_t sharing = 0;
  for (const DuplicateGroup& group : groups) sharing += static_cast<std::int64_t>(group.size());
  std::string out = "Shared " + std::string(words.values) + " in " + NumberText(records) + " records: " +
                    std::to_string(groups.size()) + (groups.size() == 1 ? " value" : " values") + " held by " +
                    std::to_string(sharing) + " records, " + PairsText(PairsOf(groups)) + " for " + words.key +
                    "\n";
  // The names in one column: as far right as the longest record number pushes them.
  const std::size_t numberWidth = std::string("record ").size() + NumberText(records).size();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const DuplicateGroup& group = groups[g];
    out += "\n";
    if (!showValues) {
      out += std::string(words.value) + " (shown with --with-passwords)";
    } else if (shown[g].value.empty()) {
      out += "(empty)";
    } else {
      out += "\"" + shown[g].value + "\"";
    }
    out += ": " + std::to_string(group.size()) + " records, " + PairsText(PairsOf({group})) + "\n";
    for (std::size_t k = 0; k < group.size(); ++k) {
      std::string number = "record " + NumberText(group[k] + 1);
      number.resize(std::max(number.size(), numberWidth), ' ');
      out += "  " + number + "  " + shown[g].names[k] + "\n";
    }
  }
  return out;
}

std::string JsonReport(const KindWords& words, bool showValues, std::int32_t records,
                       const std::vector<DuplicateGroup>& groups, const std::vector<ShownGroup>& shown) {
  std::string out = "{\"kind\":\"" + std::string(words.option) + "\",\"records\":" + std::to_string(records) +
                    ",\"pairs\":" + std::to_string(PairsOf(groups)) + ",\"groups\":[";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const DuplicateGroup& group = groups[g];
    out += g == 0 ? "\n" : ",\n";
    out += "{";
    if (showValues) out += "\"value\":" + JsonString(shown[g].value) + ",";
    out += "\"pairs\":" + std::to_string(PairsOf({group})) + ",\"records\":[";
    for (std::size_t k = 0; k < group.size(); ++k) {
      if (k > 0) out += ",";
      out += "{\"record\":" + std::to_string(group[k] + 1) + ",\"name\":" + JsonString(shown[g].names[k]) + "}";
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

}  // namespace

std::vector<DuplicateGroup> DuplicateGroupsOf(const KeyTable& table) {
  // Counting sort of the records by key number: each key's records come out ascending, and
  // the keys in the order of their first records (numbers are given in that order).
  std::vector<std::int32_t> sizes(static_cast<std::size_t>(table.distinct), 0);
  for (const std::int32_t number : table.numbers) ++sizes[static_cast<std::size_t>(number)];
  std::vector<std::int32_t> groupOf(static_cast<std::size_t>(table.distinct), -1);
  std::vector<DuplicateGroup> groups;
  for (std::int32_t number = 0; number < table.distinct; ++number) {
    const std::int32_t size = sizes[static_cast<std::size_t>(number)];
    if (size < 2) continue;
    groupOf[static_cast<std::size_t>(number)] = static_cast<std::int32_t>(groups.size());
    groups.emplace_back().reserve(static_cast<std::size_t>(size));
  }
  for (std::size_t n = 0; n < table.numbers.size(); ++n) {
    const std::int32_t group = groupOf[static_cast<std::size_t>(table.numbers[n])];
    if (group >= 0) groups[static_cast<std::size_t>(group)].push_back(static_cast<std::int32_t>(n));
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.size() > b.size(); });
  return groups;
}

std::int64_t PairsOf(const std::vector<DuplicateGroup>& groups) {
  std::int64_t pairs = 0;
  for (const DuplicateGroup& group : groups) {
    const auto n = static_cast<std::int64_t>(group.size());
    pairs += n * (n - 1) / 2;
  }
  return pairs;
}

DuplicateReportOutcome ReportDuplicates(host::FileSystem& fs, const std::string& directory,
                                        const DuplicateReportOptions& options) {
  DuplicateReportOutcome outcome;
  OpenedFile users;
  KeyTable table;
  std::vector<DuplicateGroup> groups;
  std::vector<ShownGroup> shown;
  if (!OpenDataFile(fs, directory, "TBUSERS.DAT", users, outcome.error) ||
      !ReadGroups(users, options.kind, table, groups, shown, outcome.error)) {
    outcome.exitCode = 2;
    return outcome;
  }
  const KindWords words = WordsOf(options.kind);
  const bool showValues = options.kind != kPasswordKind || options.withPasswords;
  const auto records = static_cast<std::int32_t>(table.numbers.size());
  outcome.report = options.json ? JsonReport(words, showValues, records, groups, shown)
                                : TextReport(words, showValues, records, groups, shown);
  return outcome;
}

}  // namespace tb
