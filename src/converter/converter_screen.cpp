#include "converter/converter_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/cp437.h"

namespace tb::converter {

namespace {

constexpr std::size_t kPlainPiece = 64 * 1024;
// Room past a piece for the text that fills it (a value of a listing line as UTF-8).
constexpr std::size_t kPlainRoom = 1024;

// Every byte goes as the glyph the PC showed for it: nothing in a listed value can act as a
// control on the reader's terminal. Plain ASCII goes as it is: the text is copied a word at a
// time and looked at as it goes (the usual case), and only a text that is not all plain is
// written again glyph by glyph.

// Top bit of each byte of the word set where a byte lies below 32 or above 126 (exact as to
// whether there is any such byte).
template <typename Word>
Word Outside(Word x) {
  constexpr Word kOnes = static_cast<Word>(0x0101010101010101u);
  return ((x - kOnes * 32) & ~x) | ((x + kOnes) | x);
}

template <typename Word>
bool CopyPlainWords(const char* from, std::size_t n, char* to) {
  constexpr Word kTops = static_cast<Word>(0x8080808080808080u);
  Word seen = 0;
  Word x;
  for (std::size_t at = 0; at + sizeof(Word) < n; at += sizeof(Word)) {
    std::memcpy(&x, from + at, sizeof(Word));
    std::memcpy(to + at, &x, sizeof(Word));
    seen |= Outside(x);
  }
  // The last word, which may overlap the ones before.
  std::memcpy(&x, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &x, sizeof(Word));
  return ((seen | Outside(x)) & kTops) == 0;
}

// Copies the n bytes to to; whether they are all plain ASCII.
[[gnu::always_inline]] inline bool CopyPlain(const char* from, std::size_t n, char* to) {
  if (n >= 8) return CopyPlainWords<std::uint64_t>(from, n, to);
  if (n >= 4) return CopyPlainWords<std::uint32_t>(from, n, to);
  bool plain = true;
  for (std::size_t at = 0; at < n; ++at) {
    to[at] = from[at];
    plain = plain && static_cast<unsigned char>(from[at]) - 32u < 95u;
  }
  return plain;
}

// The glyphs of a text that is not all plain at to; the bytes written.
[[gnu::noinline]] std::size_t PutMixedGlyphs(const char* from, std::size_t n, char* to) {
  std::string glyphs;
  std::size_t at = 0;
  while (at < n) {
    std::size_t run = at;
    while (run < n && static_cast<unsigned char>(from[run]) - 32u < 95u) ++run;
    glyphs.append(from + at, run - at);
    if (run == n) break;
    host::AppendCp437AsUtf8(glyphs, static_cast<std::uint8_t>(from[run]));
    at = run + 1;
  }
  std::memcpy(to, glyphs.data(), glyphs.size());
  return glyphs.size();
}

// The text's glyphs at to, which has room for 3 bytes for each of its bytes; the bytes written.
std::size_t PutGlyphs(std::string_view cp437, char* to) {
  if (CopyPlain(cp437.data(), cp437.size(), to)) return cp437.size();
  return PutMixedGlyphs(cp437.data(), cp437.size(), to);
}

}  // namespace

void TerminalScreen::Clear() {
  for (host::Cell& cell : grid_.cells) cell = host::Cell{};
  grid_.cursorColumn = 1;
  grid_.cursorRow = 1;
  // What the terminal shows after this is the blank grid, so that only the cells written
  // later are ever sent (nothing is drawn beyond them on a larger terminal).
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  view_ = host::TerminalView{};
  view_.known = true;
  view_.shown = grid_;
  view_.positionKnown = true;
  out += host::RenderFrame(view_, grid_);
  sink_(out);
  cleared_ = true;
}

void TerminalScreen::MoveTo(int column, int row) {
  grid_.cursorColumn = std::clamp(column, 1, host::kScreenColumns);
  grid_.cursorRow = std::clamp(row, 1, host::kScreenRows);
}

void TerminalScreen::SetColour(int colour) {
  attribute_ = static_cast<std::uint8_t>(colour & 0x0F);
}

void TerminalScreen::Scroll() {
  std::copy(grid_.cells.begin() + host::kScreenColumns, grid_.cells.end(), grid_.cells.begin());
  std::fill(grid_.cells.end() - host::kScreenColumns, grid_.cells.end(),
            host::Cell{' ', attribute_});
  grid_.cursorRow = host::kScreenRows;
}

void TerminalScreen::Write(std::string_view cp437) {
  for (const char c : cp437) {
    grid_.At(grid_.cursorColumn, grid_.cursorRow) = {static_cast<std::uint8_t>(c), attribute_};
    if (++grid_.cursorColumn > host::kScreenColumns) NewLine();
  }
}

void TerminalScreen::NewLine() {
  grid_.cursorColumn = 1;
  if (++grid_.cursorRow > host::kScreenRows) Scroll();
}

void TerminalScreen::BlankLines(int count, int width) {
  const std::string blanks(static_cast<std::size_t>(width), ' ');
  for (int i = 0; i < count; ++i) WriteLine(blanks);
}

void TerminalScreen::Flush() {
  if (!cleared_) return;
  const std::string out = host::RenderFrame(view_, grid_);
  if (!out.empty()) sink_(out);
}

void TerminalScreen::Close() {
  Flush();
  sink_(host::kTerminalResetSequence);
}

PlainScreen::PlainScreen(OutputSink sink) : sink_(std::move(sink)), out_(kPlainPiece + kPlainRoom, '\0') {}

char* PlainScreen::Room(std::size_t count) {
  if (used_ + count > out_.size()) out_.resize(used_ + count);
  return out_.data() + used_;
}

void PlainScreen::Write(std::string_view cp437) {
  if (cp437.empty()) return;
  lineOpen_ = true;
  used_ += PutGlyphs(cp437, Room(3 * cp437.size()));
}

void PlainScreen::WriteLabelledLines(std::span<const LabelledValue> lines) {
  if (lines.empty()) return;
  // All of them into the room at once: a shown user is one piece of work, not twelve.
  std::size_t most = 0;
  for (const LabelledValue& line : lines) most += 3 * (line.label.size() + line.value.size()) + 1;
  char* const begin = Room(most);
  char* to = begin;
  for (const LabelledValue& line : lines) {
    CopyPlain(line.label.data(), line.label.size(), to);  // plain text, as it is
    to += line.label.size();
    to += PutGlyphs(line.value, to);
    *to++ = '\n';
  }
  used_ += static_cast<std::size_t>(to - begin);
  lineOpen_ = false;
  if (used_ >= kPlainPiece) Flush();
}

void PlainScreen::NewLine() {
  *Room(1) = '\n';
  ++used_;
  lineOpen_ = false;
  if (used_ >= kPlainPiece) Flush();
}

void PlainScreen::EndPendingLine() {
  if (lineOpen_) NewLine();
}

void PlainScreen::Flush() {
  if (used_ < kPlainPiece) return;
  sink_(std::string_view(out_.data(), used_));
  used_ = 0;
}

void PlainScreen::Close() {
  EndPendingLine();
  if (used_ != 0) sink_(std::string_view(out_.data(), used_));
  used_ = 0;
}

}  // namespace tb::converter
