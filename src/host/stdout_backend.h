#pragma once
// The console of a job run (any command-line argument): plain lines on standard output, as
// UTF-8 with Unix line ends. It never touches the terminal, so a job runs from cron with no
// terminal at all, its output piped or logged.
#include <string>
#include <string_view>

#include "host/console_backend.h"

namespace tb::host {

// The UTF-8 text for a piece of plain job output: code page 437 shown as Unicode, carriage
// returns dropped (CR LF lines become Unix lines), bell and backspace kept as controls.
std::string PlainJobText(std::string_view cp437);

class StdoutBackend final : public ConsoleBackend {
 public:
  explicit StdoutBackend(int fd = 1) : fd_(fd) {}

  void WritePlain(std::string_view cp437) override;
  // A job never draws the full screen.
  void Present(const ScreenGrid&) override {}
  void Invalidate() override {}
  void Bell() override;
  bool KeyWaiting() override { return false; }
  // A job never asks; should anything read a key, it gets Esc, the answer that stops.
  int ReadKey() override { return 27; }
  void Suspend() override {}
  void Resume() override {}

 private:
  void WriteAll(const std::string& bytes);
  int fd_;
};

}  // namespace tb::host
