/*
 * Writes strings as JSON and reads JSON text back with a single forward cursor, at_, which never
 * backs up. Opening a bracket raises depth_, and NextKey or NextElement lowers it on meeting the
 * closing one, so a caller must loop until they return false before reading on in the enclosing
 * value. Once failed_ is set, the reading calls return false, so a chain of reads can be checked
 * once at its end.
 */
#include "core/json_text.h"

#include <charconv>

#include "host/cp437.h"

namespace tb {

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Bytes of UTF-8 sequences are 0x80 and up; as a signed char they would be negative and be
    // taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void JsonReader::SkipBlanks() {
  while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) ++at_;
}

bool JsonReader::Take(char c) {
  if (failed_) return false;
  SkipBlanks();
  if (at_ >= text_.size() || text_[at_] != c) return Fail();
  ++at_;
  if (c == '{' || c == '[') {
    // Depths run from 1 to 63, one bit each in the 64-bit firstSeen_; a deeper level would shift
    // past its width. This also bounds the recursion of Skip.
    if (depth_ >= 63) return Fail();
    ++depth_;
    // An earlier sibling at this depth left its bit set. In [[1],[2]] the second inner array would
    // otherwise demand a comma before the 2.
    firstSeen_ &= ~(std::uint64_t{1} << depth_);
  }
  return true;
}

bool JsonReader::AfterFirst() {
  const std::uint64_t bit = std::uint64_t{1} << depth_;
  const bool seen = (firstSeen_ & bit) != 0;
  firstSeen_ |= bit;
  return seen;
}

bool JsonReader::NextKey(std::string& key) {
  if (failed_) return false;
  SkipBlanks();
  if (at_ < text_.size() && text_[at_] == '}') {
    ++at_;
    --depth_;
    return false;
  }
  // A comma must be followed by a key, so {"a":1,} fails in String on the brace.
  if (AfterFirst() && !Take(',')) return false;
  return String(key) && Take(':');
}

bool JsonReader::NextElement() {
  if (failed_) return false;
  SkipBlanks();
  if (at_ < text_.size() && text_[at_] == ']') {
    ++at_;
    --depth_;
    return false;
  }
  return !AfterFirst() || Take(',');
}

bool JsonReader::String(std::string& out) {
  if (!Take('"')) return false;
  out.clear();
  while (at_ < text_.size()) {
    // The plain characters up to the next quote or escape go over at once: the record bytes
    // are long texts without either.
    std::size_t end = at_;
    while (end < text_.size() && text_[end] != '"' && text_[end] != '\\' &&
           static_cast<unsigned char>(text_[end]) >= 0x20) {
      ++end;
    }
    out.append(text_.data() + at_, end - at_);
    at_ = end;
    if (at_ >= text_.size()) break;
    const char c = text_[at_++];
    if (c == '"') return true;
    if (c != '\\') return Fail();  // a control character
    if (at_ >= text_.size()) return Fail();
    const char e = text_[at_++];
    switch (e) {
      case '"': case '\\': case '/': out += e; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (at_ + 4 > text_.size()) return Fail();
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
        // from_chars stops quietly at the first character that is no hex digit, so 00g1 would pass
        // as 0 without the test of end.
        if (error != std::errc() || end != text_.data() + at_ + 4) return Fail();
        at_ += 4;
        // The journal writes no surrogate pairs; one read here stands for itself.
        host::AppendUtf8(out, static_cast<char32_t>(value));
        break;
      }
      default: return Fail();
    }
  }
  // The text ran out before the closing quote; out may hold part of the string.
  return Fail();
}

bool JsonReader::Integer(std::int64_t& out) {
  if (failed_) return false;
  SkipBlanks();
  // Stops at the first character that is no digit: 12.5 gives 12, and the .5 left behind fails the
  // next NextKey or NextElement. A number too big for 64 bits fails here.
  const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), out);
  if (error != std::errc()) return Fail();
  at_ = static_cast<std::size_t>(end - text_.data());
  return true;
}

bool JsonReader::Null() {
  if (failed_) return false;
  SkipBlanks();
  // No match is not a failure: the cursor stays at the value, so the caller can go on to read it
  // as another type.
  if (text_.substr(at_, 4) != "null") return false;
  at_ += 4;
  return true;
}

bool JsonReader::Skip() {
  if (failed_) return false;
  SkipBlanks();
  if (at_ >= text_.size()) return Fail();
  const char c = text_[at_];
  std::string ignored;
  if (c == '"') return String(ignored);
  if (c == '{') {
    // The result can be ignored, since a failed begin makes NextKey return false and failed_
    // decides the answer.
    BeginObject();
    while (NextKey(ignored)) {
      if (!Skip()) return false;
    }
    return !failed_;
  }
  if (c == '[') {
    BeginArray();
    while (NextElement()) {
      if (!Skip()) return false;
    }
    return !failed_;
  }
  for (std::string_view word : {"null", "true", "false"}) {
    if (text_.substr(at_, word.size()) == word) {
      at_ += word.size();
      return true;
    }
  }
  double number = 0;
  const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), number);
  if (error != std::errc()) return Fail();
  at_ = static_cast<std::size_t>(end - text_.data());
  return true;
}

bool JsonReader::AtEnd() {
  SkipBlanks();
  return !failed_ && at_ == text_.size();
}

}  // namespace tb
