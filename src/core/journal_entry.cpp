/*
 * Turns a journal entry into one line of JSON and back. Encoding appends the members to one string
 * in a fixed order; parsing takes them from a JsonReader in whatever order they come and gives up
 * the whole line at the first value that does not fit. Record bytes travel as base64 text or null,
 * which keeps an absent record distinct from one of zeros.
 */
#include "core/journal_entry.h"

#include <algorithm>
#include <span>

#include "core/base64.h"
#include "core/json_text.h"

namespace tb {
namespace {

// The comma comes first, so a member must already stand before this one; id, written by hand,
// opens the object.
void AppendKey(std::string& out, std::string_view key) {
  out += ',';
  AppendJsonString(out, key);
  out += ':';
}

template <std::size_t N>
void AppendBytes(std::string& out, std::string_view key, const std::optional<std::array<std::uint8_t, N>>& bytes) {
  AppendKey(out, key);
  if (!bytes) {
    out += "null";
    return;
  }
  out += '"';
  AppendBase64(out, std::span<const std::uint8_t>(*bytes));
  out += '"';
}

template <std::size_t N>
bool ReadBytes(JsonReader& in, std::optional<std::array<std::uint8_t, N>>& bytes, bool decode) {
  if (in.Null()) {
    bytes.reset();
    return true;
  }
  std::string text;
  if (!in.String(text)) return false;
  if (!decode) {
    // Kept as there, not decoded: zeros.
    bytes.emplace();
    // Padded base64 takes four characters for every three bytes begun: N = 100 would need 102 / 3
    // * 4 = 136. Only the length is checked, not the characters.
    return text.size() == (N + 2) / 3 * 4;
  }
  const auto decoded = DecodeBase64(text);
  // The size must match exactly, as the copy below fills a fixed array of N bytes.
  if (!decoded || decoded->size() != N) return false;
  bytes.emplace();
  std::copy(decoded->begin(), decoded->end(), bytes->begin());
  return true;
}

bool ReadFields(JsonReader& in, std::vector<FieldChange>& fields) {
  if (!in.BeginObject()) return false;
  FieldChange change;
  while (in.NextKey(change.name)) {
    // Each value is an array of exactly two strings, old then new; the last NextElement must find
    // no third.
    if (!in.BeginArray() || !in.NextElement() || !in.String(change.oldValue) || !in.NextElement() ||
        !in.String(change.newValue) || in.NextElement()) {
      return false;
    }
    // NextElement's false above can also come from a read error, so that is ruled out before the
    // pair is kept.
    if (in.Failed()) return false;
    fields.push_back(change);
  }
  return !in.Failed();
}

}  // namespace

std::string EncodeJournalEntry(const JournalEntry& entry) {
  std::string out;
  out.reserve(1400);
  out += "{\"id\":";
  out += std::to_string(entry.id);
  AppendKey(out, "time");
  AppendJsonString(out, entry.time);
  AppendKey(out, "by");
  AppendJsonString(out, entry.by);
  AppendKey(out, "record");
  out += std::to_string(entry.record);
  AppendKey(out, "name");
  AppendJsonString(out, entry.name);
  AppendKey(out, "fields");
  out += '{';
  for (std::size_t i = 0; i < entry.fields.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, entry.fields[i].name);
    out += ":[";
    AppendJsonString(out, entry.fields[i].oldValue);
    out += ',';
    AppendJsonString(out, entry.fields[i].newValue);
    out += ']';
  }
  out += '}';
  AppendBytes(out, "before", entry.before);
  AppendBytes(out, "after", entry.after);
  // Left out when absent, while before and after are written even as null because the parser
  // insists on both keys.
  if (entry.msg) AppendBytes(out, "msg", entry.msg);
  for (const auto& [key, value] : {std::pair<std::string_view, std::int64_t>{"undoes", entry.undoes},
                                   {"restores", entry.restores}, {"pack", entry.pack}}) {
    // Zero means no such link; the parser's default of 0 restores it.
    if (value == 0) continue;
    AppendKey(out, key);
    out += std::to_string(value);
  }
  out += '}';
  return out;
}

std::optional<JournalEntry> ParseJournalEntry(std::string_view line, bool withBytes) {
  JsonReader in(line);
  JournalEntry entry;
  if (!in.BeginObject()) return std::nullopt;
  bool hasId = false;
  bool hasBefore = false;
  bool hasAfter = false;
  std::string key;
  while (in.NextKey(key)) {
    std::int64_t number = 0;
    bool ok = true;
    if (key == "id") {
      ok = in.Integer(entry.id) && entry.id > 0;
      hasId = true;
    } else if (key == "time") {
      ok = in.String(entry.time);
    } else if (key == "by") {
      ok = in.String(entry.by);
    } else if (key == "record") {
      // Checked in 64 bits before the cast narrows it; a number out of range drops the entry
      // below.
      ok = in.Integer(number) && number > 0 && number <= INT32_MAX;
      entry.record = static_cast<std::int32_t>(number);
    } else if (key == "name") {
      ok = in.String(entry.name);
    } else if (key == "fields") {
      ok = ReadFields(in, entry.fields);
    } else if (key == "before") {
      ok = ReadBytes(in, entry.before, withBytes);
      hasBefore = true;
    } else if (key == "after") {
      ok = ReadBytes(in, entry.after, withBytes);
      hasAfter = true;
    } else if (key == "msg") {
      ok = ReadBytes(in, entry.msg, withBytes);
    } else if (key == "undoes") {
      ok = in.Integer(entry.undoes);
    } else if (key == "restores") {
      ok = in.Integer(entry.restores);
    } else if (key == "pack") {
      ok = in.Integer(entry.pack);
    } else {
      ok = in.Skip();  // a member a later version added
    }
    if (!ok) return std::nullopt;
  }
  // A null before or after still counts as present. An entry with id 0 or an empty by can be
  // encoded, but its line is refused here.
  if (in.Failed() || !in.AtEnd() || !hasId || !hasBefore || !hasAfter || entry.by.empty()) return std::nullopt;
  return entry;
}

}  // namespace tb
