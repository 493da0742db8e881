#pragma once
// Terminal input to the PC keyboard's codes: a character key gives its character, a key
// without one gives 0 and then its scan code. Pure: bytes in, codes out; the terminal backend
// reads the bytes and drives the Esc time-out.
//
// Whatever TERM says, it understands what terminals actually send: xterm's CSI and SS3 forms
// with a modifier parameter, the VT220 "~" forms, rxvt's, the Linux console's ESC [ [ A..E,
// and any sequence after one more ESC as the same key with Alt. Mouse reports and unknown
// sequences are swallowed whole, never handed on as loose characters.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tb::host {

// What differs between terminals where the bytes alone cannot tell.
struct KeyForms {
  // rxvt, Eterm and the Linux console: ESC [ 23 ~ and ESC [ 24 ~ are Shift+F1 and Shift+F2
  // (elsewhere F11 and F12, which send the same bytes there).
  bool shiftF1F2AsF11F12 = false;
  // A code page 437 terminal: bytes 128-255 are the characters themselves, not UTF-8.
  bool cp437Bytes = false;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyForms forms = {}) : forms_(forms) {}

  // Adds bytes read from the terminal and decodes what they complete.
  void Feed(std::string_view bytes);

  // True when a code is ready.
  bool HasCode() const { return !codes_.empty(); }
  // The next DOS code (0-255), or -1 when none is ready.
  int Next();

  // True when the bytes held so far may be the start of a longer sequence (a lone Esc, a
  // sequence cut between two reads): the caller waits a short while for more, then calls
  // Timeout.
  bool Incomplete() const { return !pending_.empty(); }
  // No more bytes came: a lone Esc is the Esc key, ESC and one character is Alt and that
  // character, a longer fragment is dropped.
  void Timeout();

  // Forgets every byte and code held.
  void Clear();

 private:
  void Decode(bool timedOut);
  // Each decodes the key at the front of s, an escape sequence, a byte from 128 on (UTF-8 or
  // code page 437) or a plain byte, and returns the bytes it used: 0 while s ends inside the
  // key and more may come.
  std::size_t DecodeEscape(std::string_view s, bool timedOut);
  std::size_t DecodeEightBit(std::string_view s, bool timedOut);
  std::size_t DecodeSingleByte(unsigned char b);
  KeyForms forms_;
  std::string pending_;
  std::deque<int> codes_;
  bool afterCarriageReturn_ = false;  // an LF right after a CR is the same Enter
};

}  // namespace tb::host
