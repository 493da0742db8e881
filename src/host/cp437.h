#pragma once
// Code page 437, the PC's character set, shown on a UTF-8 terminal, a plain ASCII one, or sent
// unchanged to a terminal that speaks it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tb::host {

// The character the PC's screen showed for a byte (0 is a blank, 1-31 and 127 their glyphs).
char32_t Cp437ToUnicode(std::uint8_t character);

// The byte that shows codepoint: 32-126 themselves, else one of 128-255; -1 when there is none.
// The control glyphs are not mapped back, so typed text never turns into control codes.
int UnicodeToCp437(char32_t codepoint);

// What the terminal is sent: UTF-8, ASCII stand-ins, or the code page 437 bytes themselves.
enum class Charset { Utf8, Ascii, Cp437 };

// The ASCII character that stands in for a byte: itself for 32-126, '+' '-' '|' '=' for the
// frame pieces, '#' for the blocks and shades, a letter without its accent, else '?'.
char Cp437AsciiStandIn(std::uint8_t character);

// One byte of screen text in the terminal's character set. Never a control code: the glyphs of
// 0-31 and 127 go out as their UTF-8 characters or as ASCII stand-ins, in code page 437 too.
void AppendCp437(std::string& out, std::uint8_t character, Charset charset);

void AppendUtf8(std::string& out, char32_t codepoint);
// The code page 437 bytes of a UTF-8 text, one a character; false when the text is no UTF-8
// or holds a character that code page 437 has no byte for (a control code included).
bool Utf8ToCp437(std::string_view utf8, std::string& cp437);
void AppendCp437AsUtf8(std::string& out, std::uint8_t character);
std::string Cp437ToUtf8(std::string_view cp437);
// Cp437ToUtf8 of the text, appended to out.
void AppendCp437TextAsUtf8(std::string& out, std::string_view cp437);

// True when every byte of text is printable ASCII (32-126), the same in code page 437 and
// UTF-8, and none is one of the two others given (a quote or an escape character a format
// must treat; '\0' excludes nothing more). Tested eight bytes at a time: the common case of a
// text that can be copied whole. Inline: tb2pcb's screen asks for every value it writes.
inline bool AllPrintableAscii(std::string_view text, char except1 = '\0', char except2 = '\0') {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  const std::uint64_t e1 = kOnes * static_cast<unsigned char>(except1);
  const std::uint64_t e2 = kOnes * static_cast<unsigned char>(except2);
  // A byte below 32, above 126, or equal to an exception sets its top bit in one of these.
  const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - n) & ~x; };
  std::uint64_t outside = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + at, 8);
    outside |= below(x, kOnes * 32) | ((x + kOnes) | x) | below(x ^ e1, kOnes) | below(x ^ e2, kOnes);
  }
  if ((outside & kTops) != 0) return false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) - 32u >= 95u || c == except1 || c == except2) return false;
  }
  return true;
}

}  // namespace tb::host
