#pragma once
// Code page 437, the PC's character set, shown on a UTF-8 terminal.
#include <cstdint>
#include <string>
#include <string_view>

namespace tb::host {

// The character the PC's screen showed for a byte (0 is a blank, 1-31 and 127 their glyphs).
char32_t Cp437ToUnicode(std::uint8_t character);

// The byte that shows codepoint: 32-126 themselves, else one of 128-255; -1 when there is none.
// The control glyphs are not mapped back, so typed text never turns into control codes.
int UnicodeToCp437(char32_t codepoint);

void AppendUtf8(std::string& out, char32_t codepoint);
void AppendCp437AsUtf8(std::string& out, std::uint8_t character);
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace tb::host
