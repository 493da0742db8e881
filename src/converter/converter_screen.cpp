#include "converter/converter_screen.h"

#include <algorithm>

#include "host/cp437.h"

namespace tb::converter {

namespace {

constexpr std::size_t kPlainPiece = 64 * 1024;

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

void PlainScreen::Write(std::string_view cp437) {
  // Every byte as the glyph the PC showed for it: nothing in a listed value can act as a
  // control on the reader's terminal.
  for (const char c : cp437) host::AppendCp437AsUtf8(pending_, static_cast<std::uint8_t>(c));
}

void PlainScreen::NewLine() {
  out_ += pending_;
  out_ += '\n';
  pending_.clear();
  if (out_.size() >= kPlainPiece) Flush();
}

void PlainScreen::EndPendingLine() {
  if (!pending_.empty()) NewLine();
}

void PlainScreen::Flush() {
  if (out_.size() < kPlainPiece) return;
  sink_(out_);
  out_.clear();
}

void PlainScreen::Close() {
  EndPendingLine();
  if (!out_.empty()) sink_(out_);
  out_.clear();
}

}  // namespace tb::converter
