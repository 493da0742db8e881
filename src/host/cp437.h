#pragma once
// Code page 437, the PC's character set, shown on a UTF-8 terminal, a plain ASCII one, or sent
// unchanged to a terminal that speaks it.
#include <cstdint>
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
// text that can be copied whole.
bool AllPrintableAscii(std::string_view text, char except1 = '\0', char except2 = '\0');

}  // namespace tb::host
