#pragma once
// The little JSON the journal needs: strings written with their escapes, and a reader that
// walks one object of a line member by member. Text is UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

// text as a JSON string, quotes included; control characters as \u escapes.
void AppendJsonString(std::string& out, std::string_view text);

// Reads one JSON text from the front. Every call returns false once the text proved not to
// be what was asked for; the reader then stays failed.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // '{' of an object, or '[' of an array.
  bool BeginObject() { return Take('{'); }
  bool BeginArray() { return Take('['); }
  // The next member's key of the object begun, with its ':' read; false at the object's end
  // (then Failed tells an end from a fault).
  bool NextKey(std::string& key);
  // True while the array begun has another element (its ',' read).
  bool NextElement();
  bool String(std::string& out);
  bool Integer(std::int64_t& out);
  // True, and consumed, when the value is null.
  bool Null();
  // Reads past any one value.
  bool Skip();
  // True when nothing but blanks is left.
  bool AtEnd();
  bool Failed() const { return failed_; }

 private:
  void SkipBlanks();
  bool Take(char c);
  bool Fail() {
    failed_ = true;
    return false;
  }
  // Whether a member or an element was read yet in the innermost open object or array.
  bool AfterFirst();

  std::string_view text_;
  std::size_t at_ = 0;
  bool failed_ = false;
  // Bit n: the open object or array at depth n has had a first member or element.
  std::uint64_t firstSeen_ = 0;
  int depth_ = 0;
};

}  // namespace tb
