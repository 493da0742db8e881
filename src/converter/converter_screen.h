#pragma once
// Where tb2pcb shows what it does. On a terminal it is the 80 x 25 text screen of a PC, drawn
// with escape sequences; otherwise (a pipe, a log file) the same lines are written plainly, in
// the order they are written, and the positioning and the clearing drop out.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/screen_grid.h"
#include "host/terminal_render.h"

namespace tb::converter {

// Takes bytes for the terminal or the log.
using OutputSink = std::function<void(std::string_view bytes)>;

// One line of a shown user: its label and the value after it.
struct LabelledValue {
  std::string_view label;  // the program's own text, plain ASCII
  std::string_view value;
};

class ConverterScreen {
 public:
  virtual ~ConverterScreen() = default;
  // Clears the screen; the cursor goes to column 1, row 1.
  virtual void Clear() = 0;
  virtual void MoveTo(int column, int row) = 0;
  // A DOS colour 0-15 for what is written from now on, on black.
  virtual void SetColour(int colour) = 0;
  // Code page 437 text at the cursor, which moves on (and wraps at column 80).
  virtual void Write(std::string_view cp437) = 0;
  // Ends the line: the cursor goes to column 1 of the next row.
  virtual void NewLine() = 0;
  void WriteLine(std::string_view cp437 = {}) {
    Write(cp437);
    NewLine();
  }
  // Each line's label and value as Write gives them, each followed by NewLine.
  virtual void WriteLabelledLines(std::span<const LabelledValue> lines) {
    for (const LabelledValue& line : lines) {
      Write(line.label);
      WriteLine(line.value);
    }
  }
  // Writes count lines of width blanks from the cursor, which is how the screen's rows are
  // cleared for the next user.
  virtual void BlankLines(int count, int width) = 0;
  // False where the output may end up in a log: passwords are not written there.
  virtual bool ShowsSecrets() const = 0;
  // Brings the terminal up to date (a screen after each user); a log gets its lines in large
  // pieces.
  virtual void Flush() = 0;
  // Flushes and leaves the terminal in its usual colours with the cursor shown.
  virtual void Close() = 0;
};

// The PC's text screen on a terminal: a grid of cells, sent as the cells that changed.
class TerminalScreen final : public ConverterScreen {
 public:
  explicit TerminalScreen(OutputSink sink) : sink_(std::move(sink)) {}

  void Clear() override;
  void MoveTo(int column, int row) override;
  void SetColour(int colour) override;
  void Write(std::string_view cp437) override;
  void NewLine() override;
  void BlankLines(int count, int width) override;
  bool ShowsSecrets() const override { return true; }
  void Flush() override;
  void Close() override;

  const host::ScreenGrid& Grid() const { return grid_; }

 private:
  void Scroll();
  OutputSink sink_;
  host::ScreenGrid grid_;
  host::TerminalView view_;
  std::uint8_t attribute_ = 0x07;
  bool cleared_ = false;  // Clear has been sent: the terminal holds the grid from then on
};

// Plain lines, UTF-8, Unix line ends, collected and written in pieces of 64 KB.
class PlainScreen final : public ConverterScreen {
 public:
  explicit PlainScreen(OutputSink sink);

  void Clear() override { EndPendingLine(); }
  void MoveTo(int, int) override { EndPendingLine(); }
  void SetColour(int) override {}
  void Write(std::string_view cp437) override;
  void NewLine() override;
  void WriteLabelledLines(std::span<const LabelledValue> lines) override;
  void BlankLines(int, int) override {}
  bool ShowsSecrets() const override { return false; }
  void Flush() override;
  void Close() override;

 private:
  void EndPendingLine();
  // Makes room for count more bytes at used_.
  char* Room(std::size_t count);
  OutputSink sink_;
  std::string out_;        // UTF-8 lines not yet sent: its first used_ bytes, the rest room
  std::size_t used_ = 0;
  bool lineOpen_ = false;  // text was written since the last line end
};

}  // namespace tb::converter
