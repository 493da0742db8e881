#include "core/input.h"

#include <new>
#include <string>

#include "core/console.h"
#include "core/conversions.h"
#include "core/program.h"

namespace tb {

namespace {

constexpr int kScreenWidth = 80;
constexpr int kStatusRow = 24;
constexpr int kPrinterPollMs = 50;
constexpr int kNoticeMs = 3000;
constexpr int kNoticePollMs = 20;

// Code page 437 frame of a pop-up.
constexpr std::uint8_t kFrameTopLeft = 213;
constexpr std::uint8_t kFrameTopRight = 184;
constexpr std::uint8_t kFrameBottomLeft = 212;
constexpr std::uint8_t kFrameBottomRight = 190;
constexpr std::uint8_t kFrameHorizontal = 205;
constexpr std::uint8_t kFrameVertical = 179;

// Status bits of the printer: not busy and selected, and no paper-out, I/O error or time-out.
constexpr std::uint8_t kPrinterMustBeSet = 0x80 | 0x10;
constexpr std::uint8_t kPrinterMustBeClear = 0x20 | 0x08 | 0x01;

bool IsDigit(int key) { return key >= '0' && key <= '9'; }

bool InKeySet(int key, bool numeric) {
  if (numeric) return key == '-' || IsDigit(key);
  return key >= 32 && key <= 126;
}

void Bell(Program& p) { p.console.WriteChar(kBell); }

// Takes back the last character typed into a field: cursor left, blank, cursor left.
void RubOut(Program& p, std::string& text) {
  p.console.Write("\b \b");
  text.pop_back();
}

// Whether a digit may go at position p of MM-DD-YY, given what was typed before it.
bool DateDigitAllowed(const std::string& typed, std::size_t position, char digit) {
  switch (position) {
    case 0:
      return digit == '0' || digit == '1';
    case 1:
      return typed[0] == '1' ? digit <= '2' : digit >= '1';
    case 3:
      if (typed.compare(0, 2, "02") == 0) return digit <= '2';
      return digit <= '3';
    case 4: {
      const std::string month = typed.substr(0, 2);
      if (typed[3] == '3') {
        if (month == "04" || month == "06" || month == "09" || month == "11") return digit == '0';
        return digit <= '1';
      }
      if (typed[3] == '2' && month == "02") return digit != '9';
      if (typed[3] == '0') return digit != '0';
      return true;
    }
    default:  // the year
      return true;
  }
}

// On the full screen, row 24 must never wrap: writing column 80 moves the cursor to row 25 at
// once (over the help line), and a line break there scrolls the record screen, which is drawn
// only once. Before the first clear the console scrolls like a terminal and nothing is kept.
bool GuardsStatusRow(const Console& console) {
  const Window& window = console.CurrentWindow();
  return console.FullScreen() && window.x1 == 1 && window.y1 == 1 && window.x2 == kScreenWidth &&
         window.y2 == host::kScreenRows;
}

// The part of text that fits in room columns; a bell takes no column and always goes out.
std::string FitBehindCursor(std::string_view text, int room) {
  std::string fitted;
  for (const char c : text) {
    if (c == kBell) {
      fitted.push_back(c);
    } else if (room > 0) {
      fitted.push_back(c);
      --room;
    }
  }
  return fitted;
}

// A key as a line prompt takes it: a character, or the second code of an extended key, which
// is read whole so that its scan code is never taken for a character.
struct InputKey {
  int code = 0;
  bool extended = false;
};

InputKey ReadInputKey(Program& p) {
  const int key = p.console.ReadKey();
  if (key != 0) return {key, false};
  return {p.console.ReadKey(), true};
}

// The key that answers a question: Y, N (upper-cased), Enter or Esc. A stray key must never
// start a pack or a rebuild: it rings the bell and the question waits on.
int ReadAnswerKey(Program& p) {
  for (;;) {
    const InputKey input = ReadInputKey(p);  // an extended key is one stray key
    const int key = UpperKey(input.code);
    if (!input.extended && (key == 'Y' || key == 'N' || key == kKeyEnter || key == kKeyEsc)) return key;
    Bell(p);
  }
}

}  // namespace

int UpperKey(int key) { return key >= 'a' && key <= 'z' ? key - ('a' - 'A') : key; }

void FlushKeyboard(Program& p) {
  while (p.console.KeyWaiting()) p.console.ReadKey();
}

bool AbortKeyPressed(Program& p, bool& abortFlag) {
  if (!p.console.KeyWaiting()) return false;
  const int key = UpperKey(p.console.ReadKey());
  if (key == kKeyEsc || key == 'Q') {
    abortFlag = true;
    return true;
  }
  if (key == 0) {
    // F9, Left arrow, Ctrl+F6 and Alt+F4 stop a job as well.
    const int code = p.console.ReadKey();
    if (code == kF9 || code == kLeft || code == kCtrlF6 || code == kAltF4) {
      abortFlag = true;
      return true;
    }
  }
  return false;
}

void SetCursorVisible(Program& p, bool on) {
  p.console.SetCursorShape(on ? host::CursorShape::Underline : host::CursorShape::Hidden);
}

void SetShellCursor(Program& p, bool block) {
  p.console.SetCursorShape(block ? host::CursorShape::Block : host::CursorShape::Underline);
}

bool PrinterReady(Program& p, int timeoutSeconds) {
  // A monotonic clock, so that a wait across midnight still ends after its seconds.
  const std::int64_t start = p.clock.MonotonicMs();
  const std::int64_t limit = static_cast<std::int64_t>(timeoutSeconds) * 1000;
  for (;;) {
    const std::uint8_t status = p.printer.Status();
    if ((status & kPrinterMustBeSet) == kPrinterMustBeSet && (status & kPrinterMustBeClear) == 0) return true;
    // A job that has failed stays not ready until it is closed: nothing to wait for.
    if (p.printer.JobFailed() || p.clock.MonotonicMs() - start > limit) return false;
    p.clock.Pause(kPrinterPollMs);
  }
}

void PrintUnderlined(Program& p, std::string_view text) {
  // Each piece goes out only if the printer is ready for it; write errors are ignored.
  if (PrinterReady(p, kPrinterTimeoutSeconds)) (void)p.printer.Write(text);
  if (PrinterReady(p, kPrinterTimeoutSeconds)) (void)p.printer.Write(std::string(text.size(), '\b'));
  if (PrinterReady(p, kPrinterTimeoutSeconds)) (void)p.printer.Write(std::string(text.size(), '_'));
  if (PrinterReady(p, kPrinterTimeoutSeconds)) (void)p.printer.Write("\r\n");
}

void StatusMessage(Program& p, std::string_view text) {
  Console& console = p.console;
  console.GoTo(1, kStatusRow);
  console.ClearToEndOfLine();
  // A text of 79 characters or more gives a column below 1: the move is ignored and the text
  // starts in column 1.
  console.GoTo((kScreenWidth - static_cast<int>(text.size())) / 2, kStatusRow);
  if (!GuardsStatusRow(console)) {
    console.Write(text);
    console.Write(" ");
    return;
  }
  std::string shown(text);
  shown += ' ';
  console.Write(FitBehindCursor(shown, kScreenWidth - console.WhereX()));
}

void ShowNotice(Program& p, std::string_view text) {
  StatusMessage(p, text);
  p.console.Flush();
  const std::int64_t start = p.clock.MonotonicMs();
  while (!p.console.KeyWaiting() && p.clock.MonotonicMs() - start < kNoticeMs) p.clock.Pause(kNoticePollMs);
}

Answer AskAnswer(Program& p, bool defaultYes) {
  const int key = ReadAnswerKey(p);
  if (key == kKeyEsc) return Answer::Escape;
  const bool yes = key == kKeyEnter ? defaultYes : key == 'Y';
  const std::string_view echo = yes ? "Yes!" : "No!";
  Console& console = p.console;
  if (GuardsStatusRow(console) && console.WhereY() == kStatusRow) {
    // The echo ends by column 79, over the end of a long question if need be: its line break
    // then goes to row 25 instead of scrolling the screen.
    const int lastStart = kScreenWidth - static_cast<int>(echo.size());
    if (console.WhereX() > lastStart) console.GoTo(lastStart, kStatusRow);
  }
  console.WriteLine(echo);
  return yes ? Answer::Yes : Answer::No;
}

bool AskYesNo(Program& p, bool defaultYes) { return AskAnswer(p, defaultYes) == Answer::Yes; }

Answer ConfirmAnswer(Program& p, std::string_view text) {
  std::string question(text);
  question += ", Correct? [Y/n] ";
  StatusMessage(p, question);
  return AskAnswer(p, true);
}

bool ConfirmCorrect(Program& p, std::string_view text) { return ConfirmAnswer(p, text) == Answer::Yes; }

std::string ReadKeyedLine(Program& p, int maximum, bool numeric) {
  std::string text;
  std::size_t at = 0;  // the cursor's place in the text
  Console& console = p.console;
  // Writes the text from the cursor on, then a blank over what a removal left behind, and
  // puts the cursor back: the echo is the same on the plain console and on the full screen.
  const auto redrawTail = [&](std::size_t blanks) {
    const std::string tail = text.substr(at) + std::string(blanks, ' ');
    console.Write(tail);
    console.Write(std::string(tail.size(), '\b'));
  };
  for (;;) {
    const InputKey key = ReadInputKey(p);
    if (key.extended) {
      if (key.code == kLeft && at > 0) {
        --at;
        console.Write("\b");
      } else if (key.code == kRight && at < text.size()) {
        console.WriteChar(static_cast<std::uint8_t>(text[at++]));
      } else if (key.code == kHome) {
        console.Write(std::string(at, '\b'));
        at = 0;
      } else if (key.code == kEnd) {
        console.Write(text.substr(at));
        at = text.size();
      } else if (key.code == kDelete && at < text.size()) {
        text.erase(at, 1);
        redrawTail(1);
      }
      // Any other extended key does nothing: none ever types a character.
    } else if (InKeySet(key.code, numeric)) {
      if (static_cast<int>(text.size()) < maximum) {
        text.insert(at, 1, static_cast<char>(key.code));
        console.WriteChar(static_cast<std::uint8_t>(text[at++]));
        redrawTail(0);
      }
    } else if (key.code == kKeyEsc) {
      return {};
    } else if (key.code == kKeyBackspace) {
      if (at > 0) {
        text.erase(--at, 1);
        console.Write("\b");
        redrawTail(1);
      }
    } else if (key.code == kKeyEnter) {
      return text;
    }
  }
}

std::string PromptText(Program& p, std::string_view prompt, int maximum) {
  StatusMessage(p, prompt);
  return ReadKeyedLine(p, maximum, false);
}

std::int32_t PromptNumber(Program& p, std::string_view prompt, int maximum, std::int32_t defaultValue) {
  StatusMessage(p, prompt);
  const std::string typed = ReadKeyedLine(p, maximum, true);
  std::int32_t value = 0;
  if (!ReadInteger(typed, value)) return defaultValue;
  return value;
}

void ToggleFlag(std::uint8_t& flag) { flag = flag != 0 ? 0 : 1; }

std::optional<std::string> AskFullName(Program& p, bool blanksEnd) {
  const std::string typed = PromptText(p, "Enter name:", 30);
  if (typed.empty()) return std::nullopt;
  NormalizedName entered = NormalizeName(typed);
  const std::string first = std::move(entered.text);
  if (entered.hasSeveralWords) return first;
  if (first.empty() && blanksEnd) return std::nullopt;
  const std::string last = NormalizeName(PromptText(p, "Enter last name:", 30)).text;
  return last.empty() ? first : first + " " + last;
}

std::string ReadDateField(Program& p) {
  std::string typed;
  while (typed.size() < 8) {
    const InputKey input = ReadInputKey(p);
    if (input.extended) continue;  // no scan code is ever a digit
    const int key = input.code;
    if (key == kKeyEsc || key == kKeyEnter) return {};
    if (key == kKeyBackspace && !typed.empty()) {
      // Just behind an automatic dash, the dash goes with the digit before it.
      if (typed.size() == 3 || typed.size() == 6) RubOut(p, typed);
      RubOut(p, typed);
      continue;
    }
    if (!IsDigit(key) || !DateDigitAllowed(typed, typed.size(), static_cast<char>(key))) continue;
    typed.push_back(static_cast<char>(key));
    p.console.WriteChar(static_cast<std::uint8_t>(key));
    if (typed.size() == 2 || typed.size() == 5) {
      p.console.Write("-");
      typed.push_back('-');
    }
  }
  return typed;
}

std::string ReadPhoneField(Program& p) {
  std::string typed;
  for (;;) {
    const InputKey input = ReadInputKey(p);
    if (input.extended) continue;  // no scan code is ever a digit
    const int key = input.code;
    if (key == kKeyEsc || key == kKeyEnter) return {};
    if (key == kKeyBackspace && !typed.empty()) {
      if (typed.size() == 4 || typed.size() == 8) RubOut(p, typed);
      RubOut(p, typed);
      continue;
    }
    if (!IsDigit(key)) continue;
    typed.push_back(static_cast<char>(key));
    p.console.WriteChar(static_cast<std::uint8_t>(key));
    if (typed.size() == 3 || typed.size() == 7) {
      p.console.Write("-");
      typed.push_back('-');
    }
    if (typed.size() == 12) {
      p.console.WriteLine();
      return typed;
    }
  }
}

bool OpenPopup(Program& p, int x1, int y1, int x2, int y2, int background, std::string_view title) {
  title = title.substr(0, 80);
  // A left or top edge off the screen is refused too: its save area would lie outside the grid.
  if (x1 < 1 || y1 < 1 || x2 > host::kScreenColumns || y2 > host::kScreenRows || x2 - x1 < 2 || y2 - y1 < 2) {
    Bell(p);
    return false;
  }
  Console& console = p.console;
  PopupSave& save = p.popupSave;
  try {
    std::vector<host::Cell> cells;
    cells.reserve(static_cast<std::size_t>(x2 - x1 + 1) * static_cast<std::size_t>(y2 - y1 + 1));
    for (int row = y1; row <= y2; ++row) {
      for (int column = x1; column <= x2; ++column) cells.push_back(console.Grid().At(column, row));
    }
    save.cells = std::move(cells);
  } catch (const std::bad_alloc&) {
    Bell(p);
    return false;
  }
  save.open = true;
  save.x1 = x1;
  save.y1 = y1;
  save.x2 = x2;
  save.y2 = y2;

  console.SetWindow(x1, y1, x2, y2);
  if (title.empty()) {
    console.ClearWindow();
    return true;
  }

  console.SetBackground(background);
  console.SetForeground(kWhite);
  console.SetWindow(x1, y1, x2 - 1, y2);
  console.ClearWindow();
  console.SetWindow(x1, y1, x2, y2);
  const int w = x2 - x1;
  const int h = y2 - y1 + 1;
  const auto put = [&console](int x, int y, std::uint8_t character) {
    console.GoTo(x, y);
    console.WriteChar(character);
  };
  put(1, 1, kFrameTopLeft);
  put(w, 1, kFrameTopRight);
  put(1, h, kFrameBottomLeft);
  put(w, h, kFrameBottomRight);
  for (int i = 2; i <= w - 1; ++i) {
    put(i, 1, kFrameHorizontal);
    put(i, h, kFrameHorizontal);
  }
  for (int i = 2; i <= h - 1; ++i) {
    put(1, i, kFrameVertical);
    put(w, i, kFrameVertical);
  }
  const int titleLength = static_cast<int>(title.size());
  if (titleLength > 0 && titleLength < w - 4) {
    console.GoTo(3, 1);
    console.Write("[ ");
    console.Write(title);
    console.Write(" ]");
  }

  console.SetWindow(x1 + 1, y1 + 1, x2 - 3, y2 - 1);
  console.GoTo(1, 1);
  return true;
}

void ClosePopup(Program& p, int x, int y) {
  PopupSave& save = p.popupSave;
  // After a refused OpenPopup there is nothing to put back.
  if (!save.open) return;
  Console& console = p.console;
  std::size_t i = 0;
  for (int row = save.y1; row <= save.y2; ++row) {
    for (int column = save.x1; column <= save.x2; ++column) console.Grid().At(column, row) = save.cells[i++];
  }
  console.SetBackground(kBlack);
  console.SetWindow(1, 1, host::kScreenColumns, host::kScreenRows);
  save = PopupSave{};
  console.GoTo(x, y);
}

}  // namespace tb
