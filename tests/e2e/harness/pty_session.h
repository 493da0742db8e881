#pragma once
// Runs a real binary in a pseudo-terminal and reads its screen back through libvterm, cell by
// cell with colours, as a sysop's terminal would show it.
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::e2e {

struct ScreenCell {
  std::string text;          // the cell's character as UTF-8 (" " for an empty cell)
  std::uint32_t codepoint = ' ';
  int foreground = 7;        // DOS colour number 0-15 (red and blue as DOS numbers them);
                             // the terminal's default is 7, a colour DOS has not is -1
  int background = 0;        // DOS colour number 0-7; the default is 0, others -1
  bool blink = false;
};

struct SessionOptions {
  std::vector<std::string> argv;          // argv[0] is the program's path
  std::string workingDirectory;           // empty: the test's current directory
  std::vector<std::string> environment;   // extra NAME=VALUE entries, over TERM=xterm and
                                          // LC_ALL=C.UTF-8 and the test's own
  int columns = 80;
  int rows = 25;
  // The pseudo-terminal reports a size of 0 x 0, as one that was never given a size does; the
  // emulator still has columns x rows.
  bool sizeUnknown = false;
};

class PtySession {
 public:
  explicit PtySession(const SessionOptions& options);
  ~PtySession();  // kills the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes as a terminal sends them ("\x1b[A" for Up, "\x1bOP" for F1, "\r" for Enter).
  void Send(std::string_view bytes);

  // Writes bytes onto the terminal as another program would (wall, a background job): they
  // reach the screen, not the program's input.
  void WriteStray(std::string_view bytes);

  // Feeds the program's output into the emulator until the condition holds; false on time-out.
  // The condition is tried whenever output came, and at least every checkMs without any (a
  // condition on files the program writes may hold while the screen is still).
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000, int checkMs = 50);
  bool WaitForText(std::string_view utf8, int timeoutMs = 5000);  // anywhere on the screen
  // Feeds output until none has come for quietMs.
  void Settle(int quietMs = 200);

  std::string RowText(int row) const;  // 1-based row, all columns, UTF-8
  std::string ScreenText() const;      // all rows joined by "\n"
  ScreenCell Cell(int column, int row) const;  // 1-based
  int CursorColumn() const;  // 1-based
  int CursorRow() const;
  bool CursorVisible() const;

  // Waits for the child to end: its exit code, 128 + the signal when a signal ended it,
  // or -1 on time-out. Output still pending is fed to the screen first.
  int WaitExit(int timeoutMs = 5000);
  void Signal(int signalNumber);
  bool Running();

  // Changes the terminal's size, as a sysop resizing the window does (the program gets
  // SIGWINCH).
  void Resize(int columns, int rows);

  // The terminal settings of the pseudo-terminal now (the child's side).
  struct termios TerminalSettings() const;
  // The settings when the session started, before the program could change them.
  const struct termios& InitialSettings() const { return initialSettings_; }

  // Every byte the program wrote, in order.
  const std::string& RawOutput() const { return raw_; }

  // $TB_BINARY_DIR/name: a binary of the build.
  static std::string BinaryPath(const std::string& name);

 private:
  bool Pump(int timeoutMs);  // reads what is there (waiting up to timeoutMs); false if nothing
  int master_ = -1;
  int pid_ = -1;
  int exitCode_ = -2;
  void* vterm_ = nullptr;
  void* screen_ = nullptr;
  void* state_ = nullptr;
  bool cursorVisible_ = true;
  bool eof_ = false;  // the child's side is closed: no more output will come
  int rows_ = 25;
  int columns_ = 80;
  std::string raw_;
  struct termios initialSettings_ {};
};

// True when two termios agree on the flags a raw-mode program changes (ICANON, ECHO, ISIG,
// IXON, ICRNL, OPOST, VMIN, VTIME).
bool SameTerminalMode(const struct termios& a, const struct termios& b);

}  // namespace tb::e2e
