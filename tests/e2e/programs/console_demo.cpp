// A small program on the real console and terminal, for the end-to-end tests of the host
// layer: a coloured screen, a pop-up that opens on P and closes on the next key, the codes of
// every key read on row 24, S for the shell, Q to quit, C to crash (the terminal must still
// come back).
// With TB_DEMO_GRID set, the grid is written to that file before each presentation (80 x 25
// cells of character and attribute, then cursor column, row and shape), so that a test can
// compare it with what the terminal shows.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "core/console.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "host/clock.h"
#include "host/file_system.h"
#include "host/printer.h"
#include "host/process.h"
#include "host/shell.h"
#include "host/terminal_backend.h"

namespace {

void DumpGrid(const tb::host::ScreenGrid& grid) {
  const char* path = getenv("TB_DEMO_GRID");
  if (path == nullptr) return;
  const std::string temporary = std::string(path) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const tb::host::Cell& cell : grid.cells) {
      out.put(static_cast<char>(cell.character));
      out.put(static_cast<char>(cell.attribute));
    }
    out.put(static_cast<char>(grid.cursorColumn));
    out.put(static_cast<char>(grid.cursorRow));
    out.put(static_cast<char>(grid.cursorShape));
  }
  rename(temporary.c_str(), path);  // whole or not at all
}

void DrawScreen(tb::Program& p) {
  tb::Console& c = p.console;
  c.SetBackground(0);
  c.SetForeground(7);
  c.ClearWindow();
  c.SetBackground(1);
  c.SetForeground(14);
  c.ClearToEndOfLine();
  c.GoTo(30, 1);
  c.Write("Console demo \xCD\xB9\xBA\xC9");
  // Every foreground on every background.
  for (int background = 0; background < 8; ++background) {
    c.GoTo(3, 3 + background);
    c.SetBackground(background);
    for (int foreground = 0; foreground < 16; ++foreground) {
      c.SetForeground(foreground);
      c.Write(foreground < 10 ? std::string(1, static_cast<char>('0' + foreground)) + "x"
                              : std::string(1, static_cast<char>('A' + foreground - 10)) + "x");
    }
  }
  c.SetBackground(0);
  c.SetForeground(31);  // blinking white
  c.GoTo(3, 12);
  c.Write("Blinking");
  c.SetForeground(14);
  c.GoTo(3, 13);
  c.Write("Code page 437: \x01\x02\x03\x7F \x81\x82\x84 \xB0\xB1\xB2\xDB \xE0\xE1\xE3\xF1");
  c.SetBackground(1);
  c.SetForeground(15);
  c.GoTo(1, 25);
  c.ClearToEndOfLine();
  c.Write(" P pop-up   S shell   Q quit   C crash");
  c.SetBackground(0);
  c.SetForeground(7);
}

void ShowKeys(tb::Program& p, int count, const std::string& codes) {
  tb::Console& c = p.console;
  c.GoTo(1, 24);
  c.ClearToEndOfLine();
  c.Write("#" + std::to_string(count) + " keys:" + codes);
}

int Run(tb::Program& p) {
  p.console.WriteLine("Console demo starting");
  DrawScreen(p);
  tb::SetCursorVisible(p, true);
  int count = 0;
  ShowKeys(p, count, " none");
  bool popupOpen = false;
  for (;;) {
    DumpGrid(p.console.Grid());
    p.console.Flush();
    const int key = p.console.ReadKey();
    std::string codes = " " + std::to_string(key);
    if (key == 0) codes += " " + std::to_string(p.console.ReadKey());
    ++count;
    if (popupOpen) {
      tb::ClosePopup(p, 1, 24);
      popupOpen = false;
    } else if (key == 'q' || key == 'Q') {
      break;
    } else if (key == 's' || key == 'S') {
      tb::SetShellCursor(p, true);
      p.console.Flush();
      p.console.Backend().Suspend();
      const int status = tb::host::RunCommandProcessor();
      p.console.Backend().Resume();
      tb::SetShellCursor(p, false);
      codes += " shell " + std::to_string(status);
    } else if (key == 'c' || key == 'C') {
      raise(SIGSEGV);
    } else if (key == 'p' || key == 'P') {
      popupOpen = tb::OpenPopup(p, 20, 6, 60, 14, 4, "Pop-up");
      if (popupOpen) {
        p.console.Write("A red window over the colours.");
        p.console.GoTo(1, 3);
        p.console.SetForeground(31);
        p.console.Write("Any key closes it.");
        p.console.SetForeground(15);
        continue;
      }
    }
    ShowKeys(p, count, codes);
  }
  p.console.SetBackground(0);
  p.console.SetForeground(7);
  p.console.GoTo(1, 24);
  p.console.ClearToEndOfLine();
  p.console.Write("Bye.");
  p.console.Flush();
  return 0;
}

}  // namespace

int main() {
  std::string error;
  tb::host::TerminalOptions options;
  std::unique_ptr<tb::host::TerminalBackend> terminal;
  if (tb::host::TerminalOptionsFromEnvironment(options, error)) terminal = tb::host::TerminalBackend::Open(options, error);
  if (!terminal) {
    fprintf(stderr, "console_demo: %s\n", error.c_str());
    return 1;
  }
  tb::host::InstallSignalHandlers();
  tb::host::SystemClock clock;
  tb::host::PosixFileSystem fs;
  tb::host::MemoryPrinter printer;
  tb::Program p(*terminal, clock, fs, printer, tb::Settings{}, {});
  int code = 0;
  try {
    code = Run(p);
  } catch (const tb::ProgramEnd& end) {
    code = end.exitCode;
  }
  terminal->Close();
  return code;
}
