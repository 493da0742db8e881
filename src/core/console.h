#pragma once
// The DOS text console on the 80 x 25 grid: the current window, colours, cursor, writing with
// wrap and scroll, and keys. Output before the first clear of the screen also goes to the
// backend as a plain stream; from then on the grid is presented whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/console_backend.h"
#include "host/screen_grid.h"

namespace tb {

struct Window {
  int x1 = 1, y1 = 1, x2 = 80, y2 = 25;  // whole-screen columns and rows, inclusive
};

class Console {
 public:
  Console(host::ConsoleBackend& backend, host::Clock& clock);

  // set window: an impossible rectangle is ignored; the cursor goes to its top left.
  void SetWindow(int x1, int y1, int x2, int y2);
  const Window& CurrentWindow() const { return window_; }
  // Fills the window with blanks in the current colours; cursor to (1, 1). The first clear
  // ends the plain phase.
  void ClearWindow();
  void ClearToEndOfLine();
  // Cursor inside the window; a position outside it is ignored.
  void GoTo(int x, int y);
  int WhereX() const;
  int WhereY() const;

  // Writes at the cursor in the current colours; 7 bell (presenting the screen first), 8 left, 13 column 1, 10 down a line
  // (scrolling the window on its last line); text wraps at the window's right edge.
  void Write(std::string_view cp437);
  void WriteChar(std::uint8_t character);
  // Writes stored bytes as the screen shows them: each byte in a cell of its own, the bell,
  // backspace, carriage return and line feed drawn as their glyphs instead of acted on, so a
  // damaged record neither beeps nor moves the cursor.
  void WriteGlyphs(std::string_view cp437);
  void WriteLine(std::string_view cp437 = {});

  // Colour numbers: a foreground above 15 is its low four bits with blink; a background uses
  // its low three bits.
  void SetForeground(int colour);
  void SetBackground(int colour);
  std::uint8_t Attribute() const { return attribute_; }

  void SetCursorShape(host::CursorShape shape);

  // Ctrl+L never reaches the program: wherever a key is read or looked for, it repaints the
  // whole screen from the grid (before the full screen: the line being asked, anew).
  //
  // Never waits (except while the terminal is too small for the screen). A long job that polls
  // the keyboard also gets its progress presented now and then (at most every 100 ms), and
  // when the poll finds a key.
  bool KeyWaiting();
  // Presents the screen unless keys are already waiting (type-ahead; the first frame is never
  // held back), then waits for one
  // DOS code (0 and a scan code for extended keys).
  int ReadKey();
  // Presents the screen, then pauses.
  void Delay(int ms);
  // Brings the backend in line with the grid.
  void Flush();

  bool FullScreen() const { return fullScreen_; }
  host::ScreenGrid& Grid() { return grid_; }
  const host::ScreenGrid& Grid() const { return grid_; }
  host::ConsoleBackend& Backend() { return backend_; }
  host::Clock& Clock() { return clock_; }

 private:
  void Put(std::uint8_t character);
  void PutGlyph(std::uint8_t character);
  void LineFeed();
  void ScrollWindowUp();
  void BlankArea(int x1, int y1, int x2, int y2);
  // Reads the keys that wait while they are Ctrl+L, repainting for each; true when another key
  // waits (it is then held in heldKey_).
  bool HoldWaitingKey();
  // The key after the ones read so far, from heldKey_ or the backend; -1 for a Ctrl+L, which
  // it has repainted for.
  int TakeKey();
  void Repaint();
  void KeepPlainLine(std::string_view cp437);

  host::ConsoleBackend& backend_;
  host::Clock& clock_;
  host::ScreenGrid grid_;
  Window window_;
  std::uint8_t attribute_ = 0x07;
  bool fullScreen_ = false;
  bool painted_ = false;             // the full screen has been presented once
  std::int64_t lastPresentMs_ = 0;  // monotonic time of the last Present
  int heldKey_ = -1;                // a key read from the backend while looking for one
  bool secondCode_ = false;         // the next key is the scan code after a 0
  std::string plainLine_;           // the plain phase's line so far, for a repaint
};

}  // namespace tb
