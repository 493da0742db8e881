#pragma once
// The console on the sysop's terminal (/dev/tty, so that standard output may be redirected):
// raw mode while the program runs, no alternate screen (as on DOS, the closing screen stays
// and the shell prompt follows it), the grid sent with ANSI colours in the character set of
// the options (UTF-8, ASCII stand-ins or code page 437).
//
// The terminal needs 80 x 24 or more; with exactly 24 rows row 25 (the help line) is left out.
// While a resized window is smaller, one notice asks for a larger one, and keys wait: nothing
// is read for the program until the window is large enough, then the screen is painted anew.
//
// Type-ahead: Present is cheap to call often; the console defers it while keys are waiting.
#include <memory>
#include <string>
#include <string_view>

#include "host/console_backend.h"
#include "host/key_decoder.h"
#include "host/terminal_options.h"
#include "host/terminal_render.h"

namespace tb::host {

// The smallest terminal the full screen works on.
inline constexpr int kMinimumColumns = 80;
inline constexpr int kMinimumRows = 24;

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// True when the full screen fits; a size of 0 x 0 (a serial line that does not tell) fits.
bool ScreenFits(TerminalSize size);
// The line that refuses a terminal too small, at most 79 characters with "tbusers: " before it:
// "the terminal is 79 x 24; the record editor needs 80 x 24 or more".
std::string TooSmallMessage(TerminalSize size);
// The notice shown while the window is too small.
inline constexpr const char kEnlargeNotice[] = "Please enlarge the window to 80 x 24 or more.";

class TerminalBackend final : public ConsoleBackend {
 public:
  // Opens the terminal and puts it in raw mode. nullptr when there is none or it is smaller
  // than 80 x 24; then error says so in one line ("no terminal", TooSmallMessage), and nothing
  // about the terminal has changed.
  static std::unique_ptr<TerminalBackend> Open(const TerminalOptions& options, std::string& error);

  ~TerminalBackend() override;  // Close
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Default colours, the cursor shown, unread keys dropped (so that none leak into the
  // shell), the terminal's own settings back. Idempotent; false when the settings could not
  // be put back.
  bool Close();

  void WritePlain(std::string_view cp437) override;
  void Present(const ScreenGrid& grid) override;
  void Invalidate() override;
  void Bell() override;
  // Never waits longer than the Esc time-out, except while the window is too small.
  bool KeyWaiting() override;
  // -1 when a SIGTERM or SIGHUP arrived (or the terminal went away) while waiting.
  int ReadKey() override;
  // Normal mode for the shell, raw mode again afterwards with a full repaint. The terminal's
  // settings are retried when a signal interrupts the change.
  int ShownRows() const override { return view_.rows; }
  void Suspend() override;
  void Resume() override;

  TerminalSize Size() const;

 private:
  TerminalBackend(int fd, const TerminalOptions& options);
  void WriteAll(std::string_view bytes);
  // Reads what the terminal has sent, waiting up to timeoutMs (-1: until something comes);
  // false when nothing came, on a signal, or the terminal is gone.
  bool ReadInput(int timeoutMs);
  // The Esc time-out: when the decoder holds the start of a sequence, waits for the rest.
  void ResolvePending();
  // After SIGWINCH: the notice when the window is too small now, else a full repaint.
  void RepaintAfterResize();
  void FollowSize(TerminalSize size);
  void ShowNotice(TerminalSize size);
  // While the notice stands: reads keys (kept for later) until the window is large enough;
  // false when the wait ended for a termination.
  bool WaitWhileTooSmall();
  bool EnterRawMode();

  int fd_ = -1;
  bool raw_ = false;
  bool foreground_ = false;  // the terminal's foreground was the program's when a shell began
  bool restored_ = true;    // Close put the terminal's settings back
  bool lost_ = false;       // the terminal hung up
  bool presented_ = false;  // the full screen has been drawn
  bool tooSmall_ = false;   // the window is smaller than the full screen
  TerminalOptions options_;
  KeyDecoder decoder_;
  TerminalView view_;
  ScreenGrid latest_;  // the grid last presented, shown or not
};

}  // namespace tb::host
