#include "host/terminal_render.h"

#include <algorithm>

namespace tb::host {

namespace {

// Re-sending up to this many unchanged cells is shorter than a cursor move.
constexpr int kMaxResentCells = 4;

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void MoveTo(std::string& out, TerminalView& view, int column, int row) {
  if (view.positionKnown && view.row == row && view.column == column) return;
  if (view.positionKnown && view.row == row) {
    out += "\x1b[";
    AppendNumber(out, column);
    out += 'G';
  } else if (row == 1 && column == 1) {
    out += "\x1b[H";
  } else {
    out += "\x1b[";
    AppendNumber(out, row);
    if (column != 1) {
      out += ';';
      AppendNumber(out, column);
    }
    out += 'H';
  }
  view.positionKnown = true;
  view.column = column;
  view.row = row;
}

// Writes a cell at the view's cursor, which then moves one column on.
void PutCell(std::string& out, TerminalView& view, const Cell& cell) {
  AppendColours(out, view, cell.attribute);
  AppendCp437(out, cell.character, view.charset);
  view.shown.At(view.column, view.row) = cell;
  if (view.column == kScreenColumns) {
    view.positionKnown = false;
  } else {
    ++view.column;
  }
}

// True when the cells from the cursor up to column (excluded) on its row are unchanged and
// in the colours in force, so that sending them again moves the cursor for less.
bool CanResendUpTo(const TerminalView& view, const ScreenGrid& grid, int column) {
  if (!view.positionKnown || !view.colourKnown || column <= view.column ||
      column - view.column > kMaxResentCells) {
    return false;
  }
  for (int c = view.column; c < column; ++c) {
    const Cell& cell = grid.At(c, view.row);
    if (cell.attribute != view.attribute || !(view.shown.At(c, view.row) == cell)) return false;
  }
  return true;
}

void DrawRow(std::string& out, TerminalView& view, const ScreenGrid& grid, int row, bool all) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = grid.At(column, row);
    if (!all && view.shown.At(column, row) == cell) continue;
    if (view.positionKnown && view.row == row && CanResendUpTo(view, grid, column)) {
      while (view.column < column) PutCell(out, view, grid.At(view.column, row));
    }
    MoveTo(out, view, column, row);
    PutCell(out, view, cell);
  }
}

bool RowChanged(const TerminalView& view, const ScreenGrid& grid, int row) {
  const auto begin = (row - 1) * kScreenColumns;
  return !std::equal(grid.cells.begin() + begin, grid.cells.begin() + begin + kScreenColumns,
                     view.shown.cells.begin() + begin);
}

// A cursor on a row the terminal does not show is hidden rather than put elsewhere.
CursorShape ShapeShown(const TerminalView& view, const ScreenGrid& grid) {
  return grid.cursorRow > view.rows ? CursorShape::Hidden : grid.cursorShape;
}

void DrawCursor(std::string& out, TerminalView& view, const ScreenGrid& grid) {
  const CursorShape shape = ShapeShown(view, grid);
  if (shape == CursorShape::Hidden) {
    if (!view.cursorKnown || view.cursorShape != CursorShape::Hidden) out += "\x1b[?25l";
  } else {
    MoveTo(out, view, grid.cursorColumn, grid.cursorRow);
    if (!view.cursorKnown || view.cursorShape != shape) {
      // Blinking, as the PC's cursor was: an underline normally, a block for the shell.
      out += shape == CursorShape::Block ? "\x1b[1 q" : "\x1b[3 q";
      if (!view.cursorKnown || view.cursorShape == CursorShape::Hidden) out += "\x1b[?25h";
    }
  }
  view.cursorKnown = true;
  view.cursorShape = shape;
}

}  // namespace

int AnsiColourIndex(int dosColour) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[dosColour & 7];
}

void AppendColours(std::string& out, TerminalView& view, std::uint8_t attribute) {
  if (view.colourKnown && view.attribute == attribute) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  const int oldForeground = view.attribute & 0x0F;
  const int oldBackground = (view.attribute >> 4) & 0x07;
  const bool oldBlink = (view.attribute & 0x80) != 0;
  const bool all = !view.colourKnown;

  std::string parameters;
  auto add = [&parameters](int n) {
    if (!parameters.empty()) parameters += ';';
    parameters += std::to_string(n);
  };
  if (all) add(0);
  if (all || foreground != oldForeground) {
    add((foreground < 8 ? 30 : 90) + AnsiColourIndex(foreground));
  }
  if (all || background != oldBackground) add(40 + AnsiColourIndex(background));
  if (all ? blink : blink != oldBlink) add(blink ? 5 : 25);

  out += "\x1b[";
  out += parameters;
  out += 'm';
  view.colourKnown = true;
  view.attribute = attribute;
}

std::string RenderCentredNotice(std::string_view text, int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // Words into lines of at most columns characters; a word longer than a line is cut.
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, std::min(end - at, static_cast<std::size_t>(columns)));
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<std::size_t>(columns)) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  if (static_cast<int>(lines.size()) > rows) lines.resize(static_cast<std::size_t>(rows));

  std::string out = "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  const int top = (rows - static_cast<int>(lines.size())) / 2 + 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int column = (columns - static_cast<int>(lines[i].size())) / 2 + 1;
    out += "\x1b[" + std::to_string(top + static_cast<int>(i)) + ";" + std::to_string(column) + "H";
    out += lines[i];
  }
  return out;
}

std::string RenderFrame(TerminalView& view, const ScreenGrid& grid) {
  std::string out;
  const bool all = !view.known;
  if (all) {
    // Clear in the terminal's default colours, so that a larger terminal has nothing old
    // beside the grid; every cell is then painted in its own colours.
    out += "\x1b[0m\x1b[H\x1b[2J";
    view.colourKnown = false;
    view.positionKnown = true;
    view.column = 1;
    view.row = 1;
    view.cursorKnown = false;
  }
  // A cursor that goes away goes before the cells are drawn, so that it never runs across them
  // and a terminal showing the new cells no longer shows it.
  if (ShapeShown(view, grid) == CursorShape::Hidden) DrawCursor(out, view, grid);
  for (int row = 1; row <= view.rows; ++row) {
    if (all || RowChanged(view, grid, row)) DrawRow(out, view, grid, row, all);
  }
  DrawCursor(out, view, grid);
  view.shown = grid;
  view.known = true;
  return out;
}

}  // namespace tb::host
