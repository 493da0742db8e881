#pragma once
// The console on the sysop's terminal (/dev/tty, so that standard output may be redirected):
// raw mode while the program runs, no alternate screen (as on DOS, the closing screen stays
// and the shell prompt follows it), the grid sent as UTF-8 with ANSI colours.
#include <memory>
#include <string>
#include <string_view>

#include "host/console_backend.h"
#include "host/key_decoder.h"
#include "host/terminal_render.h"

namespace tb::host {

// How long a lone Esc waits for a following byte before it counts as the Esc key.
inline constexpr int kEscTimeoutMs = 25;

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

class TerminalBackend final : public ConsoleBackend {
 public:
  // Opens the terminal and puts it in raw mode. nullptr when there is none or it is smaller
  // than 80 x 25; then error says so in a few words ("no terminal", "terminal too small
  // (70 x 20), needs 80 x 25"), and nothing about the terminal has changed.
  static std::unique_ptr<TerminalBackend> Open(std::string& error);

  ~TerminalBackend() override;  // Close
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Default colours, the cursor shown, unread keys dropped (so that none leak into the
  // shell), the terminal's own settings back. Idempotent.
  void Close();

  void WritePlain(std::string_view cp437) override;
  void Present(const ScreenGrid& grid) override;
  void Invalidate() override;
  void Bell() override;
  // Never waits longer than the Esc time-out.
  bool KeyWaiting() override;
  // -1 when a SIGTERM or SIGHUP arrived (or the terminal went away) while waiting.
  int ReadKey() override;
  // Normal mode for the shell, raw mode again afterwards with a full repaint.
  void Suspend() override;
  void Resume() override;

  TerminalSize Size() const;

 private:
  explicit TerminalBackend(int fd);
  void WriteAll(std::string_view bytes);
  // Reads what the terminal has sent, waiting up to timeoutMs (-1: until something comes);
  // false when nothing came, on a signal, or the terminal is gone.
  bool ReadInput(int timeoutMs);
  // The Esc time-out: when the decoder holds the start of a sequence, waits for the rest.
  void ResolvePending();
  void RepaintAfterResize();
  bool EnterRawMode();

  int fd_ = -1;
  bool raw_ = false;
  bool lost_ = false;       // the terminal hung up
  bool presented_ = false;  // the full screen has been drawn
  KeyDecoder decoder_;
  TerminalView view_;
};

}  // namespace tb::host
