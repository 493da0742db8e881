#pragma once
// What the console needs from the machine: somewhere to show text and somewhere keys come
// from. The terminal backend is the real one; the memory backend serves the tests.
#include <string_view>

#include "host/screen_grid.h"

namespace tb::host {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Before the full screen exists: code page 437 bytes written at the terminal's cursor as a
  // plain stream (7 bell, 8 backspace, 10 line feed and 13 carriage return act as controls).
  virtual void WritePlain(std::string_view cp437) = 0;

  // Full screen: brings the terminal in line with the grid, sending only what changed since the
  // last call (everything after Invalidate).
  virtual void Present(const ScreenGrid& grid) = 0;

  // Forgets what was presented, so that the next Present repaints every cell.
  virtual void Invalidate() = 0;

  // Sounds the bell (character 7) in either phase.
  virtual void Bell() = 0;

  // True when a key is ready; never blocks.
  virtual bool KeyWaiting() = 0;

  // Waits for a key and returns one DOS code (0-255): a key without a character gives 0 and
  // its scan code at the next call. -1 when the wait was ended by a termination request
  // (SIGTERM, SIGHUP, or the terminal gone; see TerminationRequested in host/process.h): the
  // console then ends the program with 128 + that signal, through the exit handler.
  virtual int ReadKey() = 0;

  // The rows of the grid the sysop sees: all 25, or 24 on a terminal of 24 rows, where the
  // help line of row 25 is left out.
  virtual int ShownRows() const { return kScreenRows; }

  // Hands the terminal to another program (the shell) and takes it back afterwards.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

}  // namespace tb::host
