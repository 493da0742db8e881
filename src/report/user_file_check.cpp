#include "report/user_file_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/conversions.h"
#include "core/user_record.h"
#include "host/cp437.h"
#include "report/record_dates.h"
#include "report/record_slices.h"
#include "report/report_files.h"
#include "report/shifted_records.h"

namespace tb {
namespace {

enum Kind {
  kCounts,
  kPartial,
  kShifted,
  kPointerNames,
  kDuplicateNames,
  kLengths,
  kDates,
  kRanges,
  kControls,
  kKinds
};

constexpr std::array<const char*, kKinds> kKindTitles = {
    "record counts that differ",
    "trailing partial records",
    "records shifted by lost or added bytes",
    "pointer names that differ from the user names",
    "names used by more than one record",
    "string length bytes beyond their field",
    "dates that are not MM-DD-YY or impossible",
    "values outside the editor's ranges",
    "control characters inside text fields",
};

// Lines shown of one kind unless -v asks for all: a damaged file must not bury the kinds that
// follow under thousands of lines of one.
constexpr std::size_t kShownPerKind = 20;

// Records read at a time: large reads, the work done in memory.
constexpr std::int32_t kBlockRecords = 416;

// One line of the report, and the record of TBUSERS.DAT it is about (kNoRecord: the files).
struct Finding {
  std::int32_t record;
  std::string line;
};
constexpr std::int32_t kNoRecord = -1;
using Findings = std::array<std::vector<Finding>, kKinds>;

std::string Quoted(std::string_view cp437) {
  std::string text(1, '"');
  text.append(host::Cp437ToUtf8(cp437));
  text.push_back('"');
  return text;
}

std::string RecordLabel(std::int32_t n) { return "record " + NumberText(n + 1); }

bool OpenForCheck(host::FileSystem& fs, const std::string& directory, const char* name,
                  OpenedFile& opened, CheckOutcome& outcome) {
  if (OpenDataFile(fs, directory, name, opened, outcome.error)) return true;
  outcome.exitCode = 2;
  return false;
}

[[gnu::noinline]] void ReportLength(std::int32_t n, const char* file, const UserField& field,
                                    std::uint8_t length, Findings& findings) {
  // A pointer record's finding stays whatever became of the user record of its number.
  const std::int32_t record = *file == '\0' ? n : kNoRecord;
  findings[kLengths].push_back({record, std::string(file) + RecordLabel(n) + ": " + field.name + " length " +
                                       NumberText(length) + ", field of " +
                                       NumberText(static_cast<std::int32_t>(TextWidth(field)))});
}

// Whether the field's length byte is within it; a finding when not.
inline bool CheckLength(const std::uint8_t* record, std::int32_t n, const char* file, const UserField& field,
                        Findings& findings) {
  const std::uint8_t length = record[field.offset];
  if (length <= TextWidth(field)) return true;
  ReportLength(n, file, field, length, findings);
  return false;
}

[[gnu::noinline]] void ReportDate(std::int32_t n, const char* field, const std::string& value, Findings& findings) {
  findings[kDates].push_back({n, RecordLabel(n) + ": " + field + " " + value});
}

// The dates' findings; the number of the dates every record holds (last call, first call,
// file check) that read as dates, for the record's shape.
int CheckDates(const std::uint8_t* record, std::int32_t n, Findings& findings) {
  int readable = 0;
  const auto check = [&](const UserField& field, bool isDate) {
    if (isDate) {
      ++readable;
    } else {
      ReportDate(n, field.name, Quoted(StringAt(record, field)), findings);
    }
  };
  check(user_field::kLastTimeOn, ParseRecordDateTime(StringAt(record, user_field::kLastTimeOn)).has_value());
  // Not every record holds a birth date (an unset one is none given): no part of the shape.
  const std::string_view birthDate = StringAt(record, user_field::kBirthDate);
  if (!IsUnsetDate(birthDate) && !ParseRecordDate(birthDate)) {
    ReportDate(n, user_field::kBirthDate.name, Quoted(birthDate), findings);
  }
  check(user_field::kOriginalLogOn, ParseRecordDate(StringAt(record, user_field::kOriginalLogOn)).has_value());
  check(user_field::kFileCheckDate, ParseRecordDate(StringAt(record, user_field::kFileCheckDate)).has_value());
  const std::int32_t subscription = Int32At(record, user_field::kSubscriptionDate);
  if (subscription > kNoSubscriptionLimit && !DecodePackedDateTime(subscription)) {
    ReportDate(n, user_field::kSubscriptionDate.name, "packed " + NumberText(subscription) + ", no such date and time",
               findings);
  }
  return readable;
}

[[gnu::noinline]] void ReportRange(std::int32_t n, const char* field, std::int32_t value, const char* allowed,
                                   Findings& findings) {
  findings[kRanges].push_back(
      {n, RecordLabel(n) + ": " + field + " " + NumberText(value) + ", the editor takes " + allowed});
}

bool IsControlCharacter(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte < 32 || byte == 127;
}


// A text with its control characters written as <0D>, the rest as the screen shows it.
std::string QuotedWithControls(std::string_view cp437) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(1, '"');
  for (const char c : cp437) {
    if (IsControlCharacter(c)) {
      const auto byte = static_cast<std::uint8_t>(c);
      text += {'<', kHex[byte >> 4], kHex[byte & 15], '>'};
    } else {
      host::AppendCp437AsUtf8(text, static_cast<std::uint8_t>(c));
    }
  }
  text.push_back('"');
  return text;
}

// The text fields that hold dates: any character in them that is no date is a date finding.
constexpr bool HoldsDate(const UserField& field) {
  return field.offset == user_field::kLastTimeOn.offset || field.offset == user_field::kBirthDate.offset ||
         field.offset == user_field::kOriginalLogOn.offset || field.offset == user_field::kFileCheckDate.offset;
}

// The text fields looked at for control characters: all but the dates.
constexpr std::size_t kFreeTextFieldCount = [] {
  std::size_t n = 0;
  for (const UserField& field : kUserTextFields) n += HoldsDate(field) ? 0 : 1;
  return n;
}();
constexpr std::array<UserField, kFreeTextFieldCount> kFreeTextFields = [] {
  std::array<UserField, kFreeTextFieldCount> fields{};
  std::size_t n = 0;
  for (const UserField& field : kUserTextFields) {
    if (!HoldsDate(field)) fields[n++] = field;
  }
  return fields;
}();

// Each text is read through a window of this many bytes: the field's text with what follows
// it in the record.
constexpr std::size_t kTextWindow = 32;
constexpr bool kWindowsWithinRecord = [] {
  for (const UserField& field : kFreeTextFields) {
    if (TextWidth(field) > kTextWindow || field.offset + 1 + kTextWindow > kUserRecordSize) return false;
  }
  return true;
}();
static_assert(kWindowsWithinRecord, "a text field's window would reach past the record");

// Whether the length characters at text hold a control character (below 32, or 127); the
// kTextWindow bytes at text are readable, those after the text are not looked at.
bool HoldsControlCharacter(const std::uint8_t* text, std::size_t length) {
#if defined(__SSE2__)
  const auto controls = [](__m128i x) {
    const __m128i below32 = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(31)), x);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(below32, _mm_cmpeq_epi8(x, _mm_set1_epi8(127)))));
  };
  static_assert(kTextWindow == 32);
  std::uint32_t bits = controls(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
  if (length > 16) bits |= controls(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16))) << 16;
  const std::uint32_t inside = length >= 32 ? ~0u : (1u << length) - 1;
  return (bits & inside) != 0;
#else
  return std::any_of(text, text + length, [](std::uint8_t c) { return IsControlCharacter(static_cast<char>(c)); });
#endif
}

// No key the editor takes types a control character; in a name, one breaks the BBS's lines.
inline void CheckControls(const std::uint8_t* record, std::int32_t n, const UserField& field, Findings& findings) {
  // An overlong length byte is its own finding; the bytes it runs over are no text.
  const std::uint8_t length = record[field.offset];
  if (length > TextWidth(field) || !HoldsControlCharacter(record + field.offset + 1, length)) return;
  findings[kControls].push_back({n, RecordLabel(n) + ": " + field.name + " " + QuotedWithControls(StringAt(record, field))});
}

void CheckRanges(const std::uint8_t* record, std::int32_t n, Findings& findings) {
  namespace f = user_field;
  const auto check = [&](const UserField& field, std::int32_t value, std::int32_t low, std::int32_t high,
                         const char* allowed) {
    if (value < low || value > high) ReportRange(n, field.name, value, allowed, findings);
  };
  check(f::kMsgConference, Int16At(record, f::kMsgConference), 1, 40, "1-40");
  check(f::kLastFileArea, Int16At(record, f::kLastFileArea), 1, 40, "1-40");
  check(f::kAnsiColor, record[f::kAnsiColor.offset], 31, 37, "31-37");
  check(f::kLineLength, record[f::kLineLength.offset], 40, 144, "40-144");
  check(f::kPageLength, record[f::kPageLength.offset], 10, 66, "10-66");
  const std::int16_t protocol = Int16At(record, f::kDefaultProtocol);
  if (!IsMenuProtocol(protocol)) ReportRange(n, f::kDefaultProtocol.name, protocol, kProtocolCodesText, findings);
}

// The user names of the whole file, each at a fixed place (a length byte and 30 characters)
// with a hash of it, filled by the slices side by side; then searched for names that several
// records share, in record order.
class NameCensus {
 public:
  explicit NameCensus(std::int32_t count)
      : text_(new char[static_cast<std::size_t>(count) * kSlot]), hashes_(new std::uint64_t[static_cast<std::size_t>(count)]),
        count_(count) {}

  // The slot is the length byte, the name and zeros to its end, hashed as four words.
  void Set(std::int32_t n, std::string_view name) {
    char* slot = &text_[static_cast<std::size_t>(n) * kSlot];
    std::memset(slot, 0, kSlot);
    slot[0] = static_cast<char>(name.size());
    std::memcpy(slot + 1, name.data(), name.size());
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (std::size_t at = 0; at < kSlot; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, slot + at, 8);
      hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
      hash ^= hash >> 31;
    }
    hashes_[static_cast<std::size_t>(n)] = hash;
  }

  // Only the names of the records before end count.
  void Report(std::int32_t end, Findings& findings) const {
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(count_) * 2) size *= 2;
    std::vector<std::int32_t> table(size, -1);
    std::unordered_map<std::int32_t, std::size_t> groupOfFirst;
    std::vector<std::vector<std::int32_t>> groups;
    for (std::int32_t n = 0; n < std::min(count_, end); ++n) {
      const std::uint64_t hash = hashes_[static_cast<std::size_t>(n)];
      for (std::size_t at = hash & (size - 1);; at = (at + 1) & (size - 1)) {
        const std::int32_t m = table[at];
        if (m < 0) {
          table[at] = n;
          break;
        }
        if (hashes_[static_cast<std::size_t>(m)] != hash ||
            std::memcmp(&text_[static_cast<std::size_t>(m) * kSlot], &text_[static_cast<std::size_t>(n) * kSlot], kSlot) != 0) {
          continue;
        }
        const auto [group, added] = groupOfFirst.try_emplace(m, groups.size());
        if (added) groups.push_back({m});
        groups[group->second].push_back(n);
        break;
      }
    }
    for (const std::vector<std::int32_t>& records : groups) {
      std::string line = Quoted(Name(records[0])) + ": records";
      for (std::size_t i = 0; i < records.size(); ++i) {
        line += (i == 0 ? " " : ", ") + NumberText(records[i] + 1);
      }
      findings[kDuplicateNames].push_back({records[0], line});
    }
  }

 private:
  static constexpr std::size_t kSlot = 32;
  std::string_view Name(std::int32_t n) const {
    const char* slot = &text_[static_cast<std::size_t>(n) * kSlot];
    return std::string_view(slot + 1, static_cast<std::uint8_t>(slot[0]));
  }
  std::unique_ptr<char[]> text_;
  std::unique_ptr<std::uint64_t[]> hashes_;
  std::int32_t count_;
};

void CheckCountsAndTails(const OpenedFile& users, const OpenedFile& pointers, const OpenedFile& messages,
                         Findings& findings) {
  const std::int64_t userCount = users.size / static_cast<std::int64_t>(kUserRecordSize);
  const struct {
    const OpenedFile& file;
    std::size_t recordSize;
  } files[] = {{users, kUserRecordSize}, {pointers, kPointerRecordSize}, {messages, kLastMessageRecordSize}};
  for (const auto& f : files) {
    const std::int64_t count = f.file.size / static_cast<std::int64_t>(f.recordSize);
    const std::int64_t rest = f.file.size % static_cast<std::int64_t>(f.recordSize);
    if (count != userCount) {
      findings[kCounts].push_back({kNoRecord, f.file.name + ": " + std::to_string(count) + " records, TBUSERS.DAT " +
                                                  std::to_string(userCount)});
    }
    if (rest != 0) {
      // The user file's partial record is the one behind its last: a shift that explains the
      // size takes its finding.
      const std::int32_t record = &f.file == &users ? static_cast<std::int32_t>(count) : kNoRecord;
      findings[kPartial].push_back(
          {record, f.file.name + ": " + std::to_string(rest) + " bytes after record " + std::to_string(count)});
    }
  }
}


// What one slice of the user file found, or why it could not be read.
struct SliceFindings {
  Findings findings;
  std::string error;  // empty when the slice was read whole
};

void CheckSlice(OpenedFile& users, OpenedFile& pointers, std::int32_t pointerCount, RecordSlice slice,
                NameCensus& names, std::vector<std::uint8_t>& looksLikeRecord, SliceFindings& result) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRecords) * kUserRecordSize);
  std::vector<std::uint8_t> pointerBlock(static_cast<std::size_t>(kBlockRecords) * kPointerRecordSize);
  Findings& findings = result.findings;
  for (std::int32_t start = slice.first; start < slice.end; start += kBlockRecords) {
    const std::int32_t records = std::min(kBlockRecords, slice.end - start);
    const std::int32_t pointerRecords = std::max(0, std::min(records, pointerCount - start));
    if (!ReadWhole(users, static_cast<std::uint64_t>(start) * kUserRecordSize, block.data(),
                   static_cast<std::size_t>(records) * kUserRecordSize, result.error) ||
        !ReadWhole(pointers, static_cast<std::uint64_t>(start) * kPointerRecordSize, pointerBlock.data(),
                   static_cast<std::size_t>(pointerRecords) * kPointerRecordSize, result.error)) {
      return;
    }
    for (std::int32_t i = 0; i < records; ++i) {
      const std::uint8_t* record = &block[static_cast<std::size_t>(i) * kUserRecordSize];
      const std::int32_t n = start + i;
      const std::string_view name = StringAt(record, user_field::kUserName);
      if (i < pointerRecords) {
        const std::uint8_t* pointer = &pointerBlock[static_cast<std::size_t>(i) * kPointerRecordSize];
        CheckLength(pointer, n, "TBUSERS.PTR ", user_field::kUserName, findings);
        const std::string_view pointerName = StringAt(pointer, 0, 30);
        if (pointerName != name) {
          findings[kPointerNames].push_back(
              {n, RecordLabel(n) + ": TBUSERS.DAT " + Quoted(name) + ", TBUSERS.PTR " + Quoted(pointerName)});
        }
      }
      names.Set(n, name);
      bool lengthsWithinFields = true;
      for (const UserField& field : kUserTextFields) {
        lengthsWithinFields &= CheckLength(record, n, "", field, findings);
      }
      for (const UserField& field : kFreeTextFields) CheckControls(record, n, field, findings);
      const int readableDates = CheckDates(record, n, findings);
      looksLikeRecord[static_cast<std::size_t>(n)] = LooksLikeUserRecord(lengthsWithinFields, readableDates) ? 1 : 0;
      CheckRanges(record, n, findings);
    }
  }
}

// The pointer records behind the last user record, if the index is the longer file.
void CheckExtraPointers(OpenedFile& pointers, std::int32_t userCount, std::int32_t pointerCount,
                        SliceFindings& result) {
  PointerRecordBytes pointer;
  for (std::int32_t n = userCount; n < pointerCount; ++n) {
    if (!ReadWhole(pointers, static_cast<std::uint64_t>(n) * kPointerRecordSize, pointer.data(),
                   pointer.size(), result.error)) {
      return;
    }
    CheckLength(pointer.data(), n, "TBUSERS.PTR ", user_field::kUserName, result.findings);
  }
}

std::int32_t WholeRecords(const OpenedFile& file, std::size_t recordSize) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(file.size / static_cast<std::int64_t>(recordSize), INT32_MAX));
}

}  // namespace

CheckOutcome CheckUserFiles(host::FileSystem& fs, const std::string& directory, bool verbose) {
  CheckOutcome outcome;
  OpenedFile users, pointers, messages;
  if (!OpenForCheck(fs, directory, "TBUSERS.DAT", users, outcome) ||
      !OpenForCheck(fs, directory, "TBUSERS.PTR", pointers, outcome) ||
      !OpenForCheck(fs, directory, "TBUSERS.MSG", messages, outcome)) {
    return outcome;
  }
  Findings findings;
  CheckCountsAndTails(users, pointers, messages, findings);
  const std::int32_t userCount = WholeRecords(users, kUserRecordSize);
  const std::int32_t pointerCount = WholeRecords(pointers, kPointerRecordSize);

  NameCensus names(userCount);
  std::vector<std::uint8_t> looksLikeRecord(static_cast<std::size_t>(userCount));
  const std::vector<RecordSlice> slices = SlicesOf(userCount);
  std::vector<SliceFindings> found(slices.size() + 1);
  RunSlices(slices, [&](std::size_t i, RecordSlice slice) {
    CheckSlice(users, pointers, pointerCount, slice, names, looksLikeRecord, found[i]);
  });
  CheckExtraPointers(pointers, userCount, pointerCount, found.back());
  for (SliceFindings& slice : found) {
    if (!slice.error.empty()) {
      outcome.exitCode = 2;
      outcome.error = slice.error;
      return outcome;
    }
    for (int kind = 0; kind < kKinds; ++kind) {
      for (Finding& finding : slice.findings[kind]) findings[kind].push_back(std::move(finding));
    }
  }

  // Records read off their places: one finding for all of them, none for their fields.
  std::optional<RecordShift> shift;
  if (const std::optional<std::int32_t> badTail = StartOfBadTail(looksLikeRecord)) {
    if (!FindRecordShift(users, *badTail, shift, outcome.error)) {
      outcome.exitCode = 2;
      return outcome;
    }
  }
  if (shift && shift->firstRecord > 0) {
    // The record that holds the lost or added bytes may still look like one up to them; when
    // its fields are damaged, the shift starts there.
    const std::int32_t before = shift->firstRecord - 1;
    for (const Kind kind : {kLengths, kDates, kRanges, kControls}) {
      if (std::any_of(findings[kind].begin(), findings[kind].end(),
                      [&](const Finding& finding) { return finding.record == before; })) {
        shift->firstRecord = before;
      }
    }
  }
  if (shift) {
    for (std::vector<Finding>& kind : findings) {
      std::erase_if(kind, [&](const Finding& finding) { return finding.record >= shift->firstRecord; });
    }
    findings[kShifted].push_back({kNoRecord, RecordShiftText(users, *shift)});
  }
  names.Report(shift ? shift->firstRecord : userCount, findings);

  std::size_t problems = 0;
  if (verbose) {
    outcome.report += users.name + ": " + NumberText(userCount) + " records\n";
    outcome.report += pointers.name + ": " + NumberText(pointerCount) + " records\n";
    outcome.report += messages.name + ": " + NumberText(WholeRecords(messages, kLastMessageRecordSize)) + " records\n";
  }
  for (int kind = 0; kind < kKinds; ++kind) {
    if (findings[kind].empty()) continue;
    problems += findings[kind].size();
    outcome.report += std::string(kKindTitles[kind]) + ": " + std::to_string(findings[kind].size()) + "\n";
    const std::size_t shown = verbose ? findings[kind].size() : std::min(findings[kind].size(), kShownPerKind);
    for (std::size_t i = 0; i < shown; ++i) outcome.report += "  " + findings[kind][i].line + "\n";
    if (shown < findings[kind].size()) {
      outcome.report += "  ... and " + std::to_string(findings[kind].size() - shown) + " more (-v shows all)\n";
    }
  }
  if (verbose) {
    outcome.report += problems == 0 ? std::string("no problems found\n")
                                    : std::to_string(problems) + (problems == 1 ? " problem" : " problems") + " found\n";
  }
  outcome.exitCode = problems == 0 ? 0 : 1;
  return outcome;
}

}  // namespace tb
