#include "core/console.h"

#include <utility>

#include "core/program_end.h"
#include "host/process.h"

namespace tb {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr int kRepaintKey = 12;  // Ctrl+L

// While a long job polls the keyboard, its progress still reaches the screen this often.
constexpr std::int64_t kPollPresentMs = 100;

// A SIGTERM or SIGHUP ends the run through the exit handler, with the shell's code for it.
void EndIfTerminationRequested() {
  if (const int signal = host::TerminationRequested(); signal != 0) EndProgram(128 + signal);
}

}  // namespace

Console::Console(host::ConsoleBackend& backend, host::Clock& clock) : backend_(backend), clock_(clock) {}

void Console::SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > host::kScreenColumns || y2 > host::kScreenRows || x1 > x2 || y1 > y2) {
    return;
  }
  window_ = Window{x1, y1, x2, y2};
  grid_.cursorColumn = x1;
  grid_.cursorRow = y1;
}

void Console::BlankArea(int x1, int y1, int x2, int y2) {
  for (int row = y1; row <= y2; ++row) {
    for (int column = x1; column <= x2; ++column) grid_.At(column, row) = host::Cell{' ', attribute_};
  }
}

void Console::ClearWindow() {
  BlankArea(window_.x1, window_.y1, window_.x2, window_.y2);
  grid_.cursorColumn = window_.x1;
  grid_.cursorRow = window_.y1;
  if (!fullScreen_) {
    // The full screen takes over from the plain lines: everything is painted anew.
    fullScreen_ = true;
    backend_.Invalidate();
    // The first frame goes out whole at the first wait for a key, with what the program
    // drew up to then, not at the first poll of the keyboard.
    lastPresentMs_ = clock_.MonotonicMs();
  }
}

void Console::ClearToEndOfLine() { BlankArea(grid_.cursorColumn, grid_.cursorRow, window_.x2, grid_.cursorRow); }

void Console::GoTo(int x, int y) {
  // Compared with the window's size first, so that no position, however large, overflows.
  if (x < 1 || y < 1 || x > window_.x2 - window_.x1 + 1 || y > window_.y2 - window_.y1 + 1) return;
  grid_.cursorColumn = window_.x1 + x - 1;
  grid_.cursorRow = window_.y1 + y - 1;
}

int Console::WhereX() const { return grid_.cursorColumn - window_.x1 + 1; }
int Console::WhereY() const { return grid_.cursorRow - window_.y1 + 1; }

void Console::ScrollWindowUp() {
  for (int row = window_.y1; row < window_.y2; ++row) {
    for (int column = window_.x1; column <= window_.x2; ++column) {
      grid_.At(column, row) = grid_.At(column, row + 1);
    }
  }
  BlankArea(window_.x1, window_.y2, window_.x2, window_.y2);
}

void Console::LineFeed() {
  if (grid_.cursorRow < window_.y2) {
    ++grid_.cursorRow;
  } else {
    ScrollWindowUp();
  }
}

void Console::Put(std::uint8_t character) {
  switch (character) {
    case kBell:
      // Before the full screen the bell travels in the plain stream with the text around it;
      // on it, the screen is brought up to date first, so that the beep goes with what it is for.
      if (fullScreen_) {
        Flush();
        backend_.Bell();
      }
      return;
    case kBackspace:
      if (grid_.cursorColumn > window_.x1) --grid_.cursorColumn;
      return;
    case kCarriageReturn:
      grid_.cursorColumn = window_.x1;
      return;
    case kLineFeed:
      LineFeed();
      return;
    default:
      break;
  }
  PutGlyph(character);
}

void Console::PutGlyph(std::uint8_t character) {
  grid_.At(grid_.cursorColumn, grid_.cursorRow) = host::Cell{character, attribute_};
  // The cursor leaves the right edge at once, as DOS does: the last cell of the window's last
  // line scrolls it.
  if (grid_.cursorColumn < window_.x2) {
    ++grid_.cursorColumn;
  } else {
    grid_.cursorColumn = window_.x1;
    LineFeed();
  }
}

void Console::Write(std::string_view cp437) {
  if (cp437.empty()) return;
  if (!fullScreen_) {
    backend_.WritePlain(cp437);
    KeepPlainLine(cp437);
  }
  for (const char c : cp437) Put(static_cast<std::uint8_t>(c));
}

void Console::KeepPlainLine(std::string_view cp437) {
  for (const char c : cp437) {
    if (c == '\n') {
      plainLine_.clear();
    } else if (c == '\b') {
      if (!plainLine_.empty()) plainLine_.pop_back();
    } else if (c != '\r' && c != '\a') {
      plainLine_.push_back(c);
    }
  }
}

void Console::WriteChar(std::uint8_t character) {
  const char c = static_cast<char>(character);
  Write(std::string_view(&c, 1));
}

void Console::WriteGlyphs(std::string_view cp437) {
  if (cp437.empty()) return;
  if (!fullScreen_) {
    backend_.WritePlain(cp437);
    plainLine_.append(cp437);
  }
  for (const char c : cp437) PutGlyph(static_cast<std::uint8_t>(c));
}

void Console::WriteLine(std::string_view cp437) {
  Write(cp437);
  Write("\r\n");
}

void Console::SetForeground(int colour) {
  int foreground = colour & 0xFF;
  if (foreground > 15) foreground = (foreground & 0x0F) | 0x80;
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | foreground);
}

void Console::SetBackground(int colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void Console::SetCursorShape(host::CursorShape shape) { grid_.cursorShape = shape; }

bool Console::KeyWaiting() {
  EndIfTerminationRequested();
  const bool waiting = HoldWaitingKey();
  // The backend may have waited (the window too small) and been ended by a signal.
  EndIfTerminationRequested();
  // Shown after the look at the keyboard, not before it: a key typed in answer to what is
  // shown comes after this look, so a flush of the keyboard cannot drop it. A job that finds
  // a key is about to answer it: what it has shown so far goes out first.
  if (fullScreen_ && ((waiting && painted_) || clock_.MonotonicMs() - lastPresentMs_ >= kPollPresentMs)) Flush();
  return waiting;
}

int Console::ReadKey() {
  EndIfTerminationRequested();
  // Type-ahead: while keys are already waiting the screen is not brought up to date, so a
  // burst of keys (a held key, a slow link) costs one update when the burst is over. The
  // first frame is never held back.
  for (;;) {
    const bool firstFrame = !painted_;
    if (firstFrame) Flush();
    if (!HoldWaitingKey() && !firstFrame) Flush();
    const int key = TakeKey();
    if (key >= 0) return key;
  }
}

bool Console::HoldWaitingKey() {
  while (heldKey_ < 0 && backend_.KeyWaiting()) {
    const int key = TakeKey();
    if (key >= 0) heldKey_ = key;
  }
  return heldKey_ >= 0;
}

int Console::TakeKey() {
  if (heldKey_ >= 0) return std::exchange(heldKey_, -1);
  const int key = backend_.ReadKey();
  // The backend gives -1 when a SIGTERM or SIGHUP cut the wait short.
  if (key < 0) EndProgram(128 + host::TerminationRequested());
  // A scan code is never Ctrl+L, whatever its value.
  const bool repaint = key == kRepaintKey && !secondCode_;
  secondCode_ = key == 0 && !secondCode_;
  if (repaint) {
    Repaint();
    return -1;
  }
  return key;
}

void Console::Repaint() {
  if (fullScreen_) {
    // Whatever else wrote to the terminal (a wall message, a job's stray line) is painted over.
    backend_.Invalidate();
    Flush();
    return;
  }
  backend_.WritePlain("\r\n");
  backend_.WritePlain(plainLine_);
}

void Console::Delay(int ms) {
  EndIfTerminationRequested();
  Flush();
  clock_.Pause(ms);
  EndIfTerminationRequested();
}

void Console::Flush() {
  if (!fullScreen_) return;
  backend_.Present(grid_);
  painted_ = true;
  lastPresentMs_ = clock_.MonotonicMs();
}

}  // namespace tb
