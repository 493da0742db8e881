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

// What the groups show: each group's shared value, and the name of each record in a group as
// stored (code page 437), all names in one buffer: a million separate strings would cost
// several times the names' own bytes.
struct ShownGroups {
  std::vector<std::string> values;        // by group, as UTF-8
  std::string names;                      // the names, in the order of their records
  std::vector<std::size_t> nameStart;     // by record: where its name starts in names
  std::vector<std::uint8_t> nameLength;   // by record

  std::string_view NameOf(std::int32_t record) const {
    return std::string_view(names).substr(nameStart[static_cast<std::size_t>(record)],
                                          nameLength[static_cast<std::size_t>(record)]);
  }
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
                ShownGroups& shown, std::string& error) {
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

  // The group of each record whose value a group shows (its first), kInGroup for the others
  // in groups, kNoGroup for the rest.
  constexpr std::int32_t kNoGroup = -1;
  constexpr std::int32_t kInGroup = -2;
  std::vector<std::int32_t> groupOf(static_cast<std::size_t>(count), kNoGroup);
  std::size_t inGroups = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const std::int32_t record : groups[g]) groupOf[static_cast<std::size_t>(record)] = kInGroup;
    groupOf[static_cast<std::size_t>(groups[g][0])] = static_cast<std::int32_t>(g);
    inGroups += groups[g].size();
  }
  shown.values.resize(groups.size());
  shown.nameStart.resize(static_cast<std::size_t>(count));
  shown.nameLength.resize(static_cast<std::size_t>(count));
  shown.names.reserve(inGroups * 16);
  return ForEachBlock(users, count, block, error, [&](std::int32_t start, std::int32_t records) {
    for (std::int32_t i = 0; i < records; ++i) {
      const auto n = static_cast<std::size_t>(start + i);
      const std::int32_t group = groupOf[n];
      if (group == kNoGroup) continue;
      const std::uint8_t* record = &block[static_cast<std::size_t>(i) * kUserRecordSize];
      const std::string_view name = StringAt(record, user_field::kUserName);
      shown.nameStart[n] = shown.names.size();
      shown.nameLength[n] = static_cast<std::uint8_t>(name.size());
      shown.names.append(name);
      if (group >= 0) {
        shown.values[static_cast<std::size_t>(group)] = host::Cp437ToUtf8(StringAt(record, field.offset, field.width));
      }
    }
  });
}

// The report's text on its way to the output, written a block at a time.
class ReportText {
 public:
  explicit ReportText(host::ReportOutput& out) : out_(out) { text_.reserve(kBlock + 4096); }

  std::string& text() { return text_; }
  // Writes what is made once a block is full; false once a write has failed.
  bool Flush(bool all = false) {
    if (error_ == 0 && (all || text_.size() >= kBlock)) {
      error_ = out_.Write(text_.data(), text_.size());
      text_.clear();
    }
    return error_ == 0;
  }
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  host::ReportOutput& out_;
  std::string text_;
  int error_ = 0;
};

// A JSON string of UTF-8 text without control codes (the code page's control glyphs were
// turned into their own characters).
void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string PairsText(std::int64_t pairs) {
  return std::to_string(pairs) + (pairs == 1 ? " pair" : " pairs");
}

std::int64_t PairsOfGroup(const DuplicateGroup& group) {
  const auto n = static_cast<std::int64_t>(group.size());
  return n * (n - 1) / 2;
}

void TextReport(const KindWords& words, bool showValues, std::int32_t records,
                const std::vector<DuplicateGroup>& groups, const ShownGroups& shown, ReportText& report) {
  std::int64_t sharing = 0;
  for (const DuplicateGroup& group : groups) sharing += static_cast<std::int64_t>(group.size());
  std::string& out = report.text();
  out += "Shared " + std::string(words.values) + " in " + NumberText(records) + " records: " +
         std::to_string(groups.size()) + (groups.size() == 1 ? " value" : " values") + " held by " +
         std::to_string(sharing) + " records, " + PairsText(PairsOf(groups)) + " for " + words.key + "\n";
  // The names in one column: as far right as the longest record number pushes them.
  const std::size_t numberWidth = std::string("record ").size() + NumberText(records).size();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const DuplicateGroup& group = groups[g];
    out += "\n";
    if (!showValues) {
      out += std::string(words.value) + " (shown with --with-passwords)";
    } else if (shown.values[g].empty()) {
      out += "(empty)";
    } else {
      out += "\"" + shown.values[g] + "\"";
    }
    out += ": " + std::to_string(group.size()) + " records, " + PairsText(PairsOfGroup(group)) + "\n";
    for (const std::int32_t record : group) {
      const std::size_t lineStart = out.size();
      out += "  record ";
      out += NumberText(record + 1);
      out.resize(std::max(out.size(), lineStart + 2 + numberWidth), ' ');
      out += "  ";
      host::AppendCp437TextAsUtf8(out, shown.NameOf(record));
      out += '\n';
      if (!report.Flush()) return;
    }
  }
}

void JsonReport(const KindWords& words, bool showValues, std::int32_t records,
                const std::vector<DuplicateGroup>& groups, const ShownGroups& shown, ReportText& report) {
  std::string& out = report.text();
  out += "{\"kind\":\"" + std::string(words.option) + "\",\"records\":" + std::to_string(records) +
         ",\"pairs\":" + std::to_string(PairsOf(groups)) + ",\"groups\":[";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const DuplicateGroup& group = groups[g];
    out += g == 0 ? "\n" : ",\n";
    out += "{";
    if (showValues) {
      out += "\"value\":";
      AppendJsonString(out, shown.values[g]);
      out += ",";
    }
    out += "\"pairs\":" + std::to_string(PairsOfGroup(group)) + ",\"records\":[";
    for (std::size_t k = 0; k < group.size(); ++k) {
      if (k > 0) out += ",";
      out += "{\"record\":";
      out += std::to_string(group[k] + 1);
      out += ",\"name\":";
      AppendJsonString(out, host::Cp437ToUtf8(shown.NameOf(group[k])));
      out += "}";
      if (!report.Flush()) return;
    }
    out += "]}";
  }
  out += "]}\n";
}

// Everything the report holds in one string, for a caller that wants it whole.
class TextCollector final : public host::ReportOutput {
 public:
  explicit TextCollector(std::string& text) : text_(text) {}
  int Write(const char* data, std::size_t n) override {
    text_.append(data, n);
    return 0;
  }
  int Finish() override { return 0; }
  std::string Name() const override { return "the report"; }

 private:
  std::string& text_;
};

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
  for (const DuplicateGroup& group : groups) pairs += PairsOfGroup(group);
  return pairs;
}

int WriteDuplicateReport(host::FileSystem& fs, const std::string& directory, const DuplicateReportOptions& options,
                         host::ReportOutput& out, std::string& error) {
  OpenedFile users;
  KeyTable table;
  std::vector<DuplicateGroup> groups;
  ShownGroups shown;
  if (!OpenDataFile(fs, directory, "TBUSERS.DAT", users, error) ||
      !ReadGroups(users, options.kind, table, groups, shown, error)) {
    return 2;
  }
  const KindWords words = WordsOf(options.kind);
  const bool showValues = options.kind != kPasswordKind || options.withPasswords;
  const auto records = static_cast<std::int32_t>(table.numbers.size());
  ReportText report(out);
  if (options.json) {
    JsonReport(words, showValues, records, groups, shown, report);
  } else {
    TextReport(words, showValues, records, groups, shown, report);
  }
  int code = report.Flush(true) ? out.Finish() : report.Error();
  if (code != 0) {
    error = "tbusers: " + out.Name() + ": " + host::ErrorText(code);
    return 2;
  }
  return 0;
}

DuplicateReportOutcome ReportDuplicates(host::FileSystem& fs, const std::string& directory,
                                        const DuplicateReportOptions& options) {
  DuplicateReportOutcome outcome;
  TextCollector collector(outcome.report);
  outcome.exitCode = WriteDuplicateReport(fs, directory, options, collector, outcome.error);
  return outcome;
}

}  // namespace tb
