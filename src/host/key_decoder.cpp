#include "host/key_decoder.h"

#include <array>
#include <cstddef>
#include <vector>

#include "host/cp437.h"

namespace tb::host {

namespace {

constexpr char kEsc = 0x1B;

// Modifier bits as xterm counts them: its parameter m is 1 + this set.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

enum class Kind { None, Character, Function, Cursor, BackTab };

// The keys of the PC's cursor block, in the order of kCursorCodes.
enum CursorKey { kHome, kUp, kPageUp, kLeft, kRight, kEnd, kDown, kPageDown, kInsert, kDelete };

struct CursorCodes {
  int plain, ctrl, alt;
};
// Second codes of the PC keyboard for the cursor block, alone, with Ctrl and with Alt.
constexpr std::array<CursorCodes, 10> kCursorCodes = {{
    {71, 119, 151},  // Home
    {72, 141, 152},  // Up
    {73, 132, 153},  // PgUp
    {75, 115, 155},  // Left
    {77, 116, 157},  // Right
    {79, 117, 159},  // End
    {80, 145, 160},  // Down
    {81, 118, 161},  // PgDn
    {82, 146, 162},  // Ins
    {83, 147, 163},  // Del
}};

struct Key {
  Kind kind = Kind::None;
  int number = 0;  // the character, the function key 1-12, or the CursorKey
  int modifiers = 0;
};

// How much of the input one key took; 0 when the input ends inside it.
struct Decoded {
  std::size_t length = 0;
  Key key;
};

Key Function(int number, int modifiers = 0) { return {Kind::Function, number, modifiers}; }
Key Cursor(int which, int modifiers = 0) { return {Kind::Cursor, which, modifiers}; }

// Scan codes of the letter keys, A to Z, as Alt+letter reports them.
constexpr std::array<int, 26> kLetterScanCodes = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The second code of Alt with a character key, or 0 when the PC has none.
int AltCharacterCode(unsigned char c) {
  if (c >= 'a' && c <= 'z') return kLetterScanCodes[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScanCodes[c - 'A'];
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  if (c == 127 || c == 8) return 14;  // Alt+Backspace
  if (c == 13) return 28;             // Alt+Enter
  return 0;
}

// The parameters of a CSI sequence, "1;5" -> {1, 5}; false when they hold anything else
// (the private forms of mouse reports and replies).
bool ParseParameters(std::string_view text, std::vector<int>& values) {
  values.clear();
  int value = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) value = 9999;
    } else if (c == ';') {
      values.push_back(value);
      value = -1;
    } else {
      return false;
    }
  }
  if (!text.empty()) values.push_back(value);
  return true;
}

// xterm's modifier parameter m: the modifiers m - 1; absent or 1 means none.
int ModifiersFrom(const std::vector<int>& values, std::size_t index) {
  if (index >= values.size() || values[index] < 2) return 0;
  return (values[index] - 1) & (kShift | kAlt | kCtrl | kMeta);
}

Key CursorFromLetter(char c, int modifiers) {
  switch (c) {
    case 'A': return Cursor(kUp, modifiers);
    case 'B': return Cursor(kDown, modifiers);
    case 'C': return Cursor(kRight, modifiers);
    case 'D': return Cursor(kLeft, modifiers);
    case 'H': return Cursor(kHome, modifiers);
    case 'F': return Cursor(kEnd, modifiers);
    default: return {};
  }
}

// The VT220 and rxvt "~" forms, by their first parameter.
Key TildeKey(int code, int modifiers, const KeyForms& forms) {
  // Where Shift+F1 and Shift+F2 share their bytes with F11 and F12, they are Shift+F1/F2:
  // F11 and F12 have no command, the rebuild keys do.
  if (forms.shiftF1F2AsF11F12 && (code == 23 || code == 24)) return Function(code - 22, modifiers | kShift);
  switch (code) {
    case 1: case 7: return Cursor(kHome, modifiers);
    case 2: return Cursor(kInsert, modifiers);
    case 3: return Cursor(kDelete, modifiers);
    case 4: case 8: return Cursor(kEnd, modifiers);
    case 5: return Cursor(kPageUp, modifiers);
    case 6: return Cursor(kPageDown, modifiers);
    case 11: case 12: case 13: case 14: case 15: return Function(code - 10, modifiers);
    case 17: case 18: case 19: case 20: case 21: return Function(code - 11, modifiers);
    case 23: case 24: return Function(code - 12, modifiers);
    // The Linux console's and rxvt's shifted function keys.
    case 25: case 26: return Function(code - 22, modifiers | kShift);
    case 28: case 29: return Function(code - 23, modifiers | kShift);
    case 31: case 32: case 33: case 34: return Function(code - 24, modifiers | kShift);
    default: return {};
  }
}

bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// ESC [ ...: s starts with those two bytes.
Decoded DecodeCsi(std::string_view s, const KeyForms& forms) {
  if (s.size() < 3) return {};
  if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (s.size() < 4) return {};
    const auto c = static_cast<unsigned char>(s[3]);
    if (c >= 'A' && c <= 'E') return {4, Function(c - 'A' + 1)};
    return {IsFinal(c) ? std::size_t{4} : std::size_t{3}, {}};
  }
  std::size_t i = 2;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 && static_cast<unsigned char>(s[i]) <= 0x3F) ++i;
  const std::size_t parametersEnd = i;
  // rxvt ends its shifted keys with "$", which is an intermediate byte elsewhere.
  while (i < s.size() && s[i] != '$' && static_cast<unsigned char>(s[i]) >= 0x20 &&
         static_cast<unsigned char>(s[i]) <= 0x2F) {
    ++i;
  }
  if (i >= s.size()) return {};
  const auto final = static_cast<unsigned char>(s[i]);
  if (final != '$' && !IsFinal(final)) return {i, {}};  // broken off: drop what came so far
  const std::size_t length = i + 1;
  const std::string_view parameters = s.substr(2, parametersEnd - 2);
  const bool intermediates = i != parametersEnd;

  if (final == 'M' && parameters.empty() && !intermediates) {
    // An X10 mouse report: three raw bytes follow.
    if (s.size() < length + 3) return {};
    return {length + 3, {}};
  }
  std::vector<int> values;
  if (intermediates || !ParseParameters(parameters, values)) return {length, {}};
  const int first = values.empty() || values[0] < 0 ? 1 : values[0];
  const int modifiers = ModifiersFrom(values, 1);
  switch (final) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
      return {length, CursorFromLetter(static_cast<char>(final), modifiers)};
    case 'P': case 'Q': case 'R': case 'S':
      return {length, Function(final - 'P' + 1, modifiers)};
    case 'Z':
      return {length, {Kind::BackTab, 0, 0}};
    case 'a': case 'b': case 'c': case 'd':  // rxvt's Shift+arrows
      return {length, CursorFromLetter(static_cast<char>(final - 'a' + 'A'), kShift)};
    case '~': return {length, TildeKey(first, modifiers, forms)};
    case '$': return {length, TildeKey(first, modifiers | kShift, forms)};
    case '^': return {length, TildeKey(first, modifiers | kCtrl, forms)};
    case '@': return {length, TildeKey(first, modifiers | kCtrl | kShift, forms)};
    default: return {length, {}};
  }
}

// ESC O ...: s starts with those two bytes.
Decoded DecodeSs3(std::string_view s) {
  std::size_t i = 2;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  if (i >= s.size()) return {};
  const auto final = static_cast<unsigned char>(s[i]);
  if (!IsFinal(final)) return {i, {}};
  const std::size_t length = i + 1;
  std::vector<int> values;
  ParseParameters(s.substr(2, i - 2), values);
  // Old xterms send the modifier alone (ESC O 5 P), newer ones after a 1 (ESC O 1;5P).
  const int modifiers = ModifiersFrom(values, values.size() > 1 ? 1 : 0);
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S':
      return {length, Function(final - 'P' + 1, modifiers)};
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
      return {length, CursorFromLetter(static_cast<char>(final), modifiers)};
    case 'a': case 'b': case 'c': case 'd':  // rxvt's Ctrl+arrows
      return {length, CursorFromLetter(static_cast<char>(final - 'a' + 'A'), kCtrl)};
    case 'M':  // keypad Enter in application mode
      return {length, {Kind::Character, 13, 0}};
    default:
      if (final >= 'j' && final <= 'y') {  // the keypad's digits and operators
        return {length, {Kind::Character, "*+,-./0123456789"[final - 'j'], 0}};
      }
      return {length, {}};
  }
}

void Emit(const Key& key, std::deque<int>& codes) {
  const bool alt = (key.modifiers & (kAlt | kMeta)) != 0;
  const bool ctrl = (key.modifiers & kCtrl) != 0;
  switch (key.kind) {
    case Kind::None:
      return;
    case Kind::Character:
      codes.push_back(key.number);
      return;
    case Kind::BackTab:
      codes.insert(codes.end(), {0, 15});
      return;
    case Kind::Cursor: {
      const CursorCodes& c = kCursorCodes[key.number];
      codes.insert(codes.end(), {0, alt ? c.alt : ctrl ? c.ctrl : c.plain});
      return;
    }
    case Kind::Function: {
      // Desktops and the Linux console keep Alt+F1..F4 for themselves, so Shift gives the
      // Alt codes the sysop's fingers know from the PC.
      const bool altOrShift = alt || (key.modifiers & kShift) != 0;
      int code;
      if (key.number <= 10) {
        code = (altOrShift ? 104 : ctrl ? 94 : 59) + key.number - 1;
      } else {
        code = (altOrShift ? 139 : ctrl ? 137 : 133) + key.number - 11;
      }
      codes.insert(codes.end(), {0, code});
      return;
    }
  }
}

// Length of the UTF-8 sequence a lead byte starts, or 0 for a byte that starts none.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Decode(false);
}

int KeyDecoder::Next() {
  if (codes_.empty()) return -1;
  const int code = codes_.front();
  codes_.pop_front();
  return code;
}

void KeyDecoder::Timeout() { Decode(true); }

void KeyDecoder::Clear() {
  pending_.clear();
  codes_.clear();
  afterCarriageReturn_ = false;
}

void KeyDecoder::Decode(bool timedOut) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::string_view s = std::string_view(pending_).substr(at);
    const auto b = static_cast<unsigned char>(s[0]);
    std::size_t taken;
    if (b == kEsc) {
      taken = DecodeEscape(s, timedOut);
    } else if (b >= 0x80) {
      taken = DecodeEightBit(s, timedOut);
    } else {
      taken = DecodeSingleByte(b);
    }
    if (taken == 0) break;
    at += taken;
  }
  pending_.erase(0, at);
}

std::size_t KeyDecoder::DecodeEscape(std::string_view s, bool timedOut) {
  if (s.size() < 2) {
    if (!timedOut) return 0;
    codes_.push_back(27);  // Esc alone
    return 1;
  }
  const auto second = static_cast<unsigned char>(s[1]);
  Decoded decoded;
  int extraModifiers = 0;
  if (second == '[' || second == 'O') {
    decoded = second == '[' ? DecodeCsi(s, forms_) : DecodeSs3(s);
  } else if (second == kEsc && s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
    // One more ESC before a whole sequence: the same key with Alt.
    decoded = s[2] == '[' ? DecodeCsi(s.substr(1), forms_) : DecodeSs3(s.substr(1));
    if (decoded.length > 0) ++decoded.length;
    extraModifiers = kAlt;
  } else if (second == kEsc && s.size() < 3 && !timedOut) {
    return 0;  // ESC ESC: an Alt sequence may follow
  } else if (const int code = AltCharacterCode(second); code != 0) {
    codes_.insert(codes_.end(), {0, code});
    afterCarriageReturn_ = false;
    return 2;
  } else {
    // Esc, and then whatever that next byte is on its own.
    codes_.push_back(27);
    afterCarriageReturn_ = false;
    return 1;
  }
  if (decoded.length == 0) {
    if (!timedOut) return 0;
    afterCarriageReturn_ = false;
    // The rest never came. ESC O is Alt+O; ESC [ is Esc and "["; longer pieces go.
    if (s.size() == 2 && second == 'O') {
      codes_.insert(codes_.end(), {0, AltCharacterCode('O')});
      return 2;
    }
    if (s.size() == 2 || (s.size() == 3 && second == kEsc)) {
      codes_.push_back(27);
      return 1;
    }
    return s.size();
  }
  decoded.key.modifiers |= extraModifiers;
  Emit(decoded.key, codes_);
  afterCarriageReturn_ = false;
  return decoded.length;
}

std::size_t KeyDecoder::DecodeEightBit(std::string_view s, bool timedOut) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (forms_.cp437Bytes) {
    codes_.push_back(b);
    afterCarriageReturn_ = false;
    return 1;
  }
  const std::size_t length = Utf8Length(b);
  std::size_t valid = 1;
  while (valid < length && valid < s.size() && (static_cast<unsigned char>(s[valid]) & 0xC0) == 0x80) ++valid;
  if (length == 0 || (valid < length && valid < s.size())) return 1;  // not UTF-8: dropped
  if (valid < length) return timedOut ? s.size() : 0;
  char32_t codepoint = b & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) codepoint = (codepoint << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  if (const int c = UnicodeToCp437(codepoint); c >= 0) codes_.push_back(c);
  afterCarriageReturn_ = false;
  return length;
}

std::size_t KeyDecoder::DecodeSingleByte(unsigned char b) {
  if (b == 13) {
    codes_.push_back(13);
  } else if (b == 10) {
    if (!afterCarriageReturn_) codes_.push_back(13);
  } else if (b == 127 || b == 8) {
    codes_.push_back(8);
  } else if (b != 0) {
    // Ctrl+Space sends 0, which would pose as the start of an extended key: dropped.
    codes_.push_back(b);
  }
  afterCarriageReturn_ = b == 13;
  return 1;
}

}  // namespace tb::host
