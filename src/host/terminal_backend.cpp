#include "host/terminal_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "host/cp437.h"
#include "host/descriptor_output.h"
#include "host/process.h"

namespace tb::host {

namespace {

// The one open terminal, for the emergency restore: the settings it had before raw mode, and
// a reset it can send with nothing but write().
int openFd = -1;
struct termios savedSettings {};
constexpr char kEmergencyReset[] = "\x1b[0m\x1b[?25h\x1b[0 q\r\n";

volatile sig_atomic_t resized = 0;

// tcsetattr, again when a signal interrupts it (a drain waits for the terminal), unless the
// signal asked the program to end: a terminal that takes no output must not keep it. Safe in a
// signal handler.
bool SetSettings(int fd, int when, const struct termios& settings) {
  for (;;) {
    if (tcsetattr(fd, when, &settings) == 0) return true;
    if (errno != EINTR || TerminationRequested() != 0) return false;
  }
}

// The terminal's own settings back; should the wait for the output to drain fail, at once.
bool RestoreSettings(int fd, int when) {
  const int saved = errno;
  const bool done = SetSettings(fd, when, savedSettings) || SetSettings(fd, TCSANOW, savedSettings);
  errno = saved;
  return done;
}

// A change of the terminal made from outside its foreground (a shell of Alt+J has taken the
// foreground) stops the process with SIGTTOU, unless that signal is blocked. Safe in a signal
// handler.
void BlockTerminalStop(sigset_t* previous) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stop, previous);
}

void RestoreInEmergency() {
  const int fd = openFd;
  if (fd < 0) return;
  (void)!write(fd, kEmergencyReset, sizeof kEmergencyReset - 1);
  // The process ends right after this: SIGTTOU stays blocked.
  BlockTerminalStop(nullptr);
  RestoreSettings(fd, TCSANOW);
}

// Makes the program's own process group the terminal's foreground again, where a shell that
// ended without handing it back (killed, or still running when the program was told to end)
// left it: otherwise raw mode and every key read would stop the program in the background.
void TakeForeground(int fd) {
  const pid_t group = getpgrp();
  if (tcgetpgrp(fd) == group) return;
  sigset_t previous;
  BlockTerminalStop(&previous);
  (void)tcsetpgrp(fd, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void OnResize(int) { resized = 1; }

// Raw mode is on (not in the shell): what a stop from outside hands back.
volatile sig_atomic_t rawNow = 0;
// Continued after a stop: raw mode again, then the whole screen (the login shell has put the
// terminal in its own mode and written over it). The size is looked at again too.
volatile sig_atomic_t continued = 0;

void OnContinue(int) {
  continued = 1;
  resized = 1;
}

// Ctrl-Z is a key in raw mode; a stop sent from outside (kill -TSTP) gives the terminal its
// own mode back, when it is the program's, and then stops the process.
void OnTerminalStop(int) {
  const int saved = errno;
  const int fd = openFd;
  if (fd >= 0 && rawNow && tcgetpgrp(fd) == getpgrp()) {
    (void)!write(fd, kEmergencyReset, sizeof kEmergencyReset - 1);
    RestoreSettings(fd, TCSANOW);
  }
  raise(SIGSTOP);
  errno = saved;
}

void Install(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a wait for a key wakes up and repaints
  sigaction(signalNumber, &action, nullptr);
}

void InstallResizeHandler(void (*handler)(int)) {
  Install(SIGWINCH, handler);
  const bool on = handler != SIG_DFL;
  Install(SIGCONT, on ? OnContinue : SIG_DFL);
  Install(SIGTSTP, on ? OnTerminalStop : SIG_DFL);
}

std::int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TerminalSize SizeOf(int fd) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

// The grid's rows a terminal shows: all 25, or the first 24 on a terminal of 24 rows.
int VisibleRows(TerminalSize size) { return size.rows == kMinimumRows ? kMinimumRows : kScreenRows; }

}  // namespace

bool ScreenFits(TerminalSize size) {
  if (size.columns <= 0 || size.rows <= 0) return true;
  return size.columns >= kMinimumColumns && size.rows >= kMinimumRows;
}

std::string TooSmallMessage(TerminalSize size) {
  return "the terminal is " + std::to_string(size.columns) + " x " + std::to_string(size.rows) +
         "; the record editor needs " + std::to_string(kMinimumColumns) + " x " + std::to_string(kMinimumRows) +
         " or more";
}

std::unique_ptr<TerminalBackend> TerminalBackend::Open(const TerminalOptions& options, std::string& error) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios settings {};
  if (fd < 0 || tcgetattr(fd, &settings) != 0) {
    if (fd >= 0) close(fd);
    error = "the record editor cannot start: no terminal";
    return nullptr;
  }
  const TerminalSize size = SizeOf(fd);
  if (!ScreenFits(size)) {
    close(fd);
    error = TooSmallMessage(size);
    return nullptr;
  }
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(fd, options));
  backend->view_.rows = VisibleRows(size);
  savedSettings = settings;
  openFd = fd;
  SetEmergencyRestore(RestoreInEmergency);
  resized = 0;
  InstallResizeHandler(OnResize);
  if (!backend->EnterRawMode()) {
    backend->Close();
    error = "the record editor cannot start: the terminal refuses raw mode";
    return nullptr;
  }
  return backend;
}

TerminalBackend::TerminalBackend(int fd, const TerminalOptions& options)
    : fd_(fd), options_(options), decoder_(KeyForms{options.shiftF1F2AsF11F12, options.charset == Charset::Cp437}) {
  view_.charset = options.charset;
}

TerminalBackend::~TerminalBackend() { Close(); }

bool TerminalBackend::EnterRawMode() {
  struct termios raw = savedSettings;
  // Keys one by one, unechoed; Ctrl-C, Ctrl-S and Ctrl-Z arrive as keys; output untouched,
  // so that a line feed only goes down a line, as on the PC.
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (!SetSettings(fd_, TCSADRAIN, raw)) return false;
  raw_ = true;
  rawNow = 1;
  return true;
}

bool TerminalBackend::Close() {
  if (fd_ < 0) return restored_;
  WriteAll(kTerminalResetSequence);
  // TCSAFLUSH also drops what was typed and not read, so nothing leaks into the shell.
  rawNow = 0;
  restored_ = RestoreSettings(fd_, TCSAFLUSH);
  raw_ = false;
  SetEmergencyRestore(nullptr);
  openFd = -1;
  InstallResizeHandler(SIG_DFL);
  close(fd_);
  fd_ = -1;
  return restored_;
}

TerminalSize TerminalBackend::Size() const { return fd_ < 0 ? TerminalSize{} : SizeOf(fd_); }

void TerminalBackend::WriteAll(std::string_view bytes) {
  if (fd_ < 0) return;
  // EIO: the terminal is gone (a hangup).
  if (WriteAllTo(fd_, bytes) == EIO) lost_ = true;
}

void TerminalBackend::WritePlain(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
      out.push_back(c);
    } else {
      AppendCp437(out, byte, options_.charset);
    }
  }
  WriteAll(out);
  view_.positionKnown = false;
}

void TerminalBackend::Present(const ScreenGrid& grid) {
  // A resize not yet seen (one during the shell, say) decides first between notice and screen.
  RepaintAfterResize();
  latest_ = grid;
  if (tooSmall_) {
    // The notice stands in for the screen until the window is large enough.
    if (!presented_) {
      presented_ = true;
      ShowNotice(SizeOf(fd_));
    }
    return;
  }
  presented_ = true;
  const std::string frame = RenderFrame(view_, grid);
  if (!frame.empty()) WriteAll(frame);
}

void TerminalBackend::Invalidate() { view_.known = false; }

void TerminalBackend::Bell() { WriteAll("\a"); }

void TerminalBackend::ShowNotice(TerminalSize size) {
  WriteAll(RenderCentredNotice(kEnlargeNotice, size.columns, size.rows));
  // Whatever the terminal showed is gone: the next frame paints everything.
  TerminalView cleared;
  cleared.rows = view_.rows;
  cleared.charset = view_.charset;
  view_ = cleared;
}

void TerminalBackend::FollowSize(TerminalSize size) {
  tooSmall_ = !ScreenFits(size);
  view_.rows = VisibleRows(size);
  view_.known = false;
  if (!presented_) return;  // the plain lines need neither notice nor repaint
  if (tooSmall_) {
    ShowNotice(size);
    return;
  }
  const std::string frame = RenderFrame(view_, latest_);
  WriteAll(frame);
}

void TerminalBackend::RepaintAfterResize() {
  if (!resized) return;
  resized = 0;
  if (continued) {
    continued = 0;
    if (raw_) EnterRawMode();
    view_.known = false;
  }
  FollowSize(SizeOf(fd_));
}

bool TerminalBackend::WaitWhileTooSmall() {
  while (tooSmall_ && presented_) {
    if (TerminationRequested() != 0 || lost_) return false;
    ReadInput(-1);  // what is typed meanwhile waits in the decoder
    RepaintAfterResize();
  }
  return true;
}

bool TerminalBackend::ReadInput(int timeoutMs) {
  if (fd_ < 0 || lost_) return false;
  // The signals that end a wait stay blocked from the check to the wait, so that one arriving
  // in between still wakes it.
  sigset_t wake, previous;
  sigemptyset(&wake);
  sigaddset(&wake, SIGTERM);
  sigaddset(&wake, SIGHUP);
  sigaddset(&wake, SIGWINCH);
  sigaddset(&wake, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &wake, &previous);
  if (TerminationRequested() != 0 || resized) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  struct pollfd p {fd_, POLLIN, 0};
  struct timespec timeout {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  const int ready = ppoll(&p, 1, timeoutMs < 0 ? nullptr : &timeout, &previous);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (ready <= 0) return false;

  if ((p.revents & POLLIN) != 0) {
    char buffer[512];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  }
  // End of file, an error or a hang-up: the sysop's terminal is gone, as with SIGHUP.
  lost_ = true;
  NoteTermination(SIGHUP);
  return false;
}

void TerminalBackend::ResolvePending() {
  const std::int64_t deadline = NowMs() + options_.escDelayMs;
  while (decoder_.Incomplete()) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0 || lost_) {
      decoder_.Timeout();
      return;
    }
    RepaintAfterResize();
    ReadInput(static_cast<int>(left));
    if (TerminationRequested() != 0) {
      decoder_.Timeout();
      return;
    }
  }
}

bool TerminalBackend::KeyWaiting() {
  RepaintAfterResize();
  if (!WaitWhileTooSmall()) return false;
  if (decoder_.HasCode()) return true;
  ReadInput(0);
  if (decoder_.Incomplete()) ResolvePending();
  return decoder_.HasCode();
}

int TerminalBackend::ReadKey() {
  for (;;) {
    RepaintAfterResize();
    if (!WaitWhileTooSmall()) return -1;
    if (decoder_.HasCode()) return decoder_.Next();
    if (TerminationRequested() != 0 || lost_) return -1;
    if (decoder_.Incomplete()) {
      ResolvePending();
    } else {
      ReadInput(-1);
    }
  }
}

void TerminalBackend::Suspend() {
  if (fd_ < 0 || !raw_) return;
  foreground_ = tcgetpgrp(fd_) == getpgrp();
  // Colours back to the terminal's and the cursor shown; its shape (the block the shell
  // cursor asked for) stays.
  WriteAll("\x1b[0m\x1b[?25h");
  // Still raw when even that failed: Resume then has nothing to undo.
  rawNow = 0;
  if (RestoreSettings(fd_, TCSADRAIN)) {
    raw_ = false;
  } else {
    rawNow = 1;
  }
}

void TerminalBackend::Resume() {
  if (fd_ < 0 || raw_) return;
  if (foreground_) TakeForeground(fd_);
  EnterRawMode();
  decoder_.Clear();
  view_.known = false;  // the shell wrote over the screen
  // A shell with a process group of its own got the resize signals meant for the window:
  // the size is looked at again before the screen comes back.
  resized = 1;
}

}  // namespace tb::host
