/*
 * Starts a program on a new pseudo-terminal and feeds what it writes into a libvterm screen that
 * tests read cell by cell. There is no reader thread: output moves only when Pump runs, which
 * Send, the waiting calls and WaitExit do, so the screen is as old as the last of these calls.
 * Pump also lets libvterm's replies go back through the same descriptor. The exit status can be
 * collected from the kernel once, so whichever call reaps the child stores it in exitCode_, where
 * -2 means not reaped yet.
 */
#include "e2e/harness/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tb::e2e {

namespace {

// The header holds these as void* so that files including it need no libvterm header; the casts
// here give the types back.
VTerm* Term(void* p) { return static_cast<VTerm*>(p); }
VTermScreen* Screen(void* p) { return static_cast<VTermScreen*>(p); }
VTermState* State(void* p) { return static_cast<VTermState*>(p); }

// The monotonic clock keeps the deadlines right when the system time is set during a run.
long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Terminal colour index back to the DOS number: the swap of red and blue is its own inverse.
int DosColour(int ansiIndex) {
  // Bits 0 and 2 change places and bit 3, the bright bit, passes through: 1 becomes 4, 3 becomes
  // 6, and 12 (8 + 4) becomes 9 (8 + 1).
  static constexpr int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (ansiIndex & 8) | kSwap[ansiIndex & 7];
}

// The lead byte tells the length and each further byte carries six bits: U+2588 becomes E2 96 88.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  // libvterm stores a new property value only when the callback returns non-zero, so the
  // properties ignored here are accepted too.
  if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
  return 1;
}

// The slots are filled by position, and the fourth is settermprop; a shifted entry would put the
// handler in the wrong slot.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, OnTermProp, nullptr, nullptr, nullptr, nullptr,
};

// What the emulated terminal answers (device attributes, cursor reports) goes back to the
// program, as from a real terminal.
void OnTerminalOutput(const char* bytes, size_t length, void* user) {
  const int master = *static_cast<int*>(user);
  while (length > 0) {
    const ssize_t n = write(master, bytes, length);
    // This runs inside Pump, from vterm_input_write. Waiting here for a full terminal would stop
    // the reading that lets the program go on, so the rest of the reply is given up.
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// The shell's convention: an end by SIGKILL (9) gives 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

PtySession::PtySession(const SessionOptions& options) {
  if (options.argv.empty()) throw std::invalid_argument("PtySession needs a program");

  // Everything the child needs is built before the fork.
  std::vector<std::string> environment;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  // An xterm in a UTF-8 locale unless the test says otherwise; a later entry of the same name wins.
  std::vector<std::string> overrides;
  std::vector<std::string> wanted = {"TERM=xterm", "LC_ALL=C.UTF-8"};
  wanted.insert(wanted.end(), options.environment.begin(), options.environment.end());
  // Walks from the back so that the last entry of a name is met first and kept, and inserts at the
  // front to restore the order. With TERM=vt100 from the test, the result is LC_ALL=C.UTF-8,
  // TERM=vt100.
  for (auto o = wanted.rbegin(); o != wanted.rend(); ++o) {
    bool later = false;
    for (const std::string& kept : overrides) later = later || nameOf(kept) == nameOf(*o);
    if (!later) overrides.insert(overrides.begin(), *o);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || nameOf(o) == nameOf(entry);
    // Inherited COLUMNS and LINES would describe the tester's own window, and curses programs
    // prefer them to the size of the terminal. A test can still set them through its own entries,
    // which are added below unfiltered.
    if (!replaced && nameOf(entry) != "COLUMNS" && nameOf(entry) != "LINES") environment.push_back(entry);
  }
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  // The pointers lead into the strings of environment, which must not grow or change from here
  // until execve.
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = options.argv;
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(options.sizeUnknown ? 0 : options.columns);
  size.ws_row = static_cast<unsigned short>(options.sizeUnknown ? 0 : options.rows);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + strerror(errno));
  }
  // Taken before the fork, so the program cannot have changed anything yet.
  tcgetattr(slave, &initialSettings_);
  // Other programs the test starts later must not inherit the master, or this terminal would stay
  // open in them.
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  pid_ = fork();
  if (pid_ < 0) {
    // A constructor that throws gets no destructor call, so both descriptors are closed by hand.
    close(slave);
    close(master_);
    master_ = -1;
    throw std::runtime_error(std::string("fork: ") + strerror(errno));
  }
  if (pid_ == 0) {
    // The child: the pseudo-terminal becomes its controlling terminal and standard files.
    close(master_);
    // login_tty starts a new session and puts the slave on descriptors 0 to 2. Code 126 marks a
    // failed preparation, 127 a program that could not be started.
    if (login_tty(slave) != 0) _exit(126);
    // Ignored signals and the blocked mask survive execve, so settings of the test process would
    // otherwise reach the program.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    // No PATH search takes place, and a relative argv[0] is resolved after the chdir above.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a copy of the slave, reading the master would never report the end of
  // the program's output.
  close(slave);
  // Pump reads until EAGAIN; on a blocking descriptor its last read would hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  VTerm* vt = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vt, 1);
  // libvterm keeps the addresses of master_ and, below, cursorVisible_, so the object must stay
  // where it is while the emulator lives.
  vterm_output_set_callback(vt, OnTerminalOutput, &master_);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_set_callbacks(screen, &kScreenCallbacks, &cursorVisible_);
  vterm_screen_reset(screen, 1);
  vterm_ = vt;
  screen_ = screen;
  state_ = vterm_obtain_state(vt);
  rows_ = options.rows;
  columns_ = options.columns;
}

PtySession::~PtySession() {
  // Once the child is reaped its pid may belong to another process, so the kill depends on
  // exitCode_ still being -2.
  if (pid_ > 0 && exitCode_ == -2) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(Term(vterm_));
}

// Returns without a sign when five seconds pass or the write fails; a test learns whether the
// input arrived by waiting for its effect on the screen.
void PtySession::Send(std::string_view bytes) {
  const long long deadline = NowMs() + 5000;
  while (!bytes.empty() && NowMs() < deadline) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(10);  // the program is not reading: keep its output flowing meanwhile
    } else {
      return;  // the program has gone
    }
  }
}

// False means that nothing was read, either because the time ran out or because the output has
// ended; callers that must tell these apart look at eof_.
bool PtySession::Pump(int timeoutMs) {
  if (master_ < 0 || eof_) return false;
  struct pollfd p {master_, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready <= 0) return false;
  bool any = false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      raw_.append(buffer, static_cast<std::size_t>(n));
      vterm_input_write(Term(vterm_), buffer, static_cast<std::size_t>(n));
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    eof_ = true;  // EIO: every copy of the child's side is closed
    break;
  }
  if (any) vterm_screen_flush_damage(Screen(screen_));
  return any;
}

bool PtySession::WaitUntil(const std::function<bool()>& condition, int timeoutMs, int checkMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    // Waits in steps: with 120 ms and a checkMs of 50 these are 50, 50 and 20 when no output
    // comes. After the end of the output the screen cannot change, so the condition gets one last
    // try instead of the remaining time.
    if (!Pump(static_cast<int>(left < checkMs ? left : checkMs)) && eof_) return condition();
  }
}

// ScreenText puts a newline between rows, so a text that wraps onto the next row is not found.
bool PtySession::WaitForText(std::string_view utf8, int timeoutMs) {
  return WaitUntil([&] { return ScreenText().find(utf8) != std::string::npos; }, timeoutMs);
}

void PtySession::Settle(int quietMs) {
  const long long deadline = NowMs() + 10000;  // a program that never stops writing
  while (Pump(quietMs) && NowMs() < deadline) {
  }
}

ScreenCell PtySession::Cell(int column, int row) const {
  ScreenCell result;
  VTermScreenCell cell;
  VTermPos pos{row - 1, column - 1};
  if (row < 1 || row > rows_ || column < 1 || column > columns_ ||
      !vterm_screen_get_cell(Screen(screen_), pos, &cell)) {
    // A position off the screen gives a cell with an empty text, whereas a blank cell on the
    // screen gives " ".
    return result;
  }
  result.codepoint = cell.chars[0] == 0 ? ' ' : cell.chars[0];
  result.text.clear();
  // A cell can hold a base character followed by combining ones; all go into the text, while
  // codepoint is the first alone.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(result.text, cell.chars[i]);
  if (result.text.empty()) result.text = " ";
  // The default mark is a flag beside the colour's type, so an indexed colour may be the default
  // as well and has to be excluded here.
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
    result.foreground = cell.fg.indexed.idx < 16 ? DosColour(cell.fg.indexed.idx) : -1;
  } else if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
    result.foreground = 7;
  } else {
    result.foreground = -1;  // a colour no DOS program could set
  }
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
    // Only the eight dark colours count as backgrounds; a bright one gives -1.
    result.background = cell.bg.indexed.idx < 8 ? DosColour(cell.bg.indexed.idx) : -1;
  } else if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
    result.background = 0;
  } else {
    result.background = -1;
  }
  result.blink = cell.attrs.blink != 0;
  return result;
}

// Blank cells count as spaces, so trailing blanks stay in the text.
std::string PtySession::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += Cell(column, row).text;
  return text;
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

int PtySession::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(State(state_), &pos);
  return pos.col + 1;
}

int PtySession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(State(state_), &pos);
  return pos.row + 1;
}

bool PtySession::CursorVisible() const { return cursorVisible_; }

// A time-out leaves the child running and exitCode_ at -2, so the call can be repeated; after the
// end it returns the stored code.
int PtySession::WaitExit(int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  while (exitCode_ == -2) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exitCode_ = ExitCodeOf(status);
      break;
    }
    const long long left = deadline - NowMs();
    if (left <= 0) return -1;
    // Reading keeps a program that writes at its end from blocking on a full terminal.
    if (!Pump(static_cast<int>(left < 20 ? left : 20))) {
      struct timespec pause {0, 5 * 1000000L};
      nanosleep(&pause, nullptr);
    }
  }
  // What the program wrote just before its end is still in the terminal and belongs on the screen.
  while (Pump(0)) {
  }
  return exitCode_;
}

void PtySession::Signal(int signalNumber) {
  if (pid_ > 0 && exitCode_ == -2) kill(pid_, signalNumber);
}

// May reap the child itself; the stored code is what WaitExit then returns.
bool PtySession::Running() {
  if (exitCode_ != -2) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exitCode_ = ExitCodeOf(status);
    return false;
  }
  return true;
}

void PtySession::Resize(int columns, int rows) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // Rows come first in libvterm's call. Output not yet read will be laid out at the new size, so
  // call Settle before if it belongs to the old one.
  vterm_set_size(Term(vterm_), rows, columns);
  rows_ = rows;
  columns_ = columns;
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the program
}

struct termios PtySession::TerminalSettings() const {
  struct termios settings {};
  tcgetattr(master_, &settings);
  return settings;
}

void PtySession::WriteStray(std::string_view bytes) {
  const char* name = ptsname(master_);
  if (name == nullptr) throw std::runtime_error(std::string("ptsname: ") + strerror(errno));
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. The write
  // blocks when the terminal is full, and nothing reads meanwhile, so the bytes should be few.
  const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("open ") + name + ": " + strerror(errno));
  const ssize_t written = write(fd, bytes.data(), bytes.size());
  close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("stray output cut short");
}

// The path is relative when the variable is unset or relative, and the child would then look for
// it from its workingDirectory.
std::string PtySession::BinaryPath(const std::string& name) {
  const char* dir = getenv("TB_BINARY_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

// Only the masked flags and the two c_cc entries count, so a difference elsewhere, such as in the
// line speed, does not make the modes differ.
bool SameTerminalMode(const struct termios& a, const struct termios& b) {
  constexpr tcflag_t kLocal = ICANON | ECHO | ISIG | IEXTEN;
  constexpr tcflag_t kInput = IXON | ICRNL;
  constexpr tcflag_t kOutput = OPOST;
  return (a.c_lflag & kLocal) == (b.c_lflag & kLocal) && (a.c_iflag & kInput) == (b.c_iflag & kInput) &&
         (a.c_oflag & kOutput) == (b.c_oflag & kOutput) && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace tb::e2e
