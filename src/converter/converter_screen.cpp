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
  if (cp437.empty()) return;
  lineOpen_ = true;
  // Every byte as the glyph the PC showed for it: nothing in a listed value can act as a
  // control on the reader's terminal. Plain ASCII goes as it is, a whole text at once when it
  // is all plain (the usual case).
  if (host::AllPrintableAscii(cp437)) {
    out_.append(cp437);
    return;
  }
  std::size_t at = 0;
  while (at < cp437.size()) {
    std::size_t run = at;
    while (run < cp437.size() && static_cast<unsigned char>(cp437[run]) - 32u < 95u) ++run;
    out_.append(cp437.data() + at, run - at);
    if (run == cp437.size()) break;
    host::AppendCp437AsUtf8(out_, static_cast<std::uint8_t>(cp437[run]));
    at = run + 1;
  }
}

void PlainScreen::NewLine() {
  out_ += '\n';
  lineOpen_ = false;
  if (out_.size() >= kPlainPiece) Flush();
}

void PlainScreen::EndPendingLine() {
  if (lineOpen_) NewLine();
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
