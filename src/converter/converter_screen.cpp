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

// The text's bytes at to, which has room for 3 bytes for each, as the glyphs the PC showed for
// them: nothing in a listed value can act as a control on the reader's terminal. Plain ASCII
// goes as it is: the text is copied eight bytes at a time and looked at as it goes (the usual
// case), and only a text that is not all plain is written again glyph by glyph. The bytes
// written.
std::size_t PutGlyphs(std::string_view cp437, char* to) {
  const std::size_t n = cp437.size();
  const char* from = cp437.data();
  bool plain = true;
  if (n >= 8) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    // A byte below 32 or above 126 sets its top bit here.
    const auto outside = [](std::uint64_t x) { return ((x - kOnes * 32) & ~x) | ((x + kOnes) | x); };
    std::uint64_t seen = 0;
    std::uint64_t x;
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      std::memcpy(&x, from + at, 8);
      std::memcpy(to + at, &x, 8);
      seen |= outside(x);
    }
    // The last eight bytes, which may overlap the ones before.
    std::memcpy(&x, from + n - 8, 8);
    std::memcpy(to + n - 8, &x, 8);
    plain = ((seen | outside(x)) & (kOnes * 0x80)) == 0;
  } else {
    for (std::size_t at = 0; at < n; ++at) {
      to[at] = from[at];
      plain = plain && static_cast<unsigned char>(from[at]) - 32u < 95u;
    }
  }
  if (plain) return n;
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
    to += PutGlyphs(line.label, to);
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
