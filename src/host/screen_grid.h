#pragma once
// The 80 x 25 text screen as DOS kept it: one code page 437 byte and one attribute byte
// per cell. Everything the console draws lands here first; a backend presents it.
#include <array>
#include <cstdint>

namespace tb::host {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Attribute: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Hidden, Underline, Block };

struct ScreenGrid {
  std::array<Cell, kScreenColumns * kScreenRows> cells{};
  int cursorColumn = 1;  // 1-based, whole screen
  int cursorRow = 1;
  CursorShape cursorShape = CursorShape::Underline;

  // Column and row from 1; the caller keeps them on the screen.
  Cell& At(int column, int row) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& At(int column, int row) const {
    return cells[(row - 1) * kScreenColumns + (column - 1)];
  }
  bool operator==(const ScreenGrid&) const = default;
};

}  // namespace tb::host
