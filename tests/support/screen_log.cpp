/*
 * Records the grids a program presents while passing them and the key reads on to the wrapped
 * backend.
 */
#include "support/screen_log.h"

namespace tb::test {

void ScreenLog::Present(const host::ScreenGrid& grid) {
  presented_.push_back(grid);
  keys_.Present(grid);
}

int ScreenLog::ReadKey() {
  // A key read before the first Present records an empty grid.
  atKeys_.push_back(presented_.empty() ? host::ScreenGrid{} : presented_.back());
  return keys_.ReadKey();
}

std::string RowOf(const host::ScreenGrid& grid, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) text.push_back(static_cast<char>(grid.At(column, row).character));
  return text;
}

}  // namespace tb::test
