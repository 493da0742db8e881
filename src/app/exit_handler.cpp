// The end of every run: the data files closed, the closing screen after an interactive run,
// and the cursor back. Also the banner of a job run.
#include "app/tbusers_program.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"

namespace tb {
namespace {

constexpr const char* kTitle = "MAINTAIN TAMBRELL BBS USERS FILE - Version 1.2";

void CloseIgnoringFailure(RecordFile& file) {
  // Nothing can be done about a file that will not close at the very end; the others
  // must still be closed and the screen put right.
  try {
    file.Close();
  } catch (...) {
  }
}

void FillWindow(Program& p, int x1, int y1, int x2, int y2, int background) {
  p.console.SetWindow(x1, y1, x2, y2);
  p.console.SetBackground(background);
  p.console.ClearWindow();
}

}  // namespace

void ShowBanner(Program& p) {
  p.console.WriteLine(kTitle);
  p.console.WriteLine();
}

void ShowClosingScreen(Program& p) {
  Console& c = p.console;
  c.SetWindow(1, 1, 80, 25);
  c.SetBackground(kBlack);
  c.SetForeground(kLightGrey);
  c.ClearWindow();
  // Yellow as a background shows brown: the frame the blue panel stands on.
  FillWindow(p, 3, 5, 78, 23, kYellow);
  // The panel's shadow: what of this black rectangle the panel leaves uncovered.
  FillWindow(p, 7, 7, 77, 22, kBlack);
  FillWindow(p, 5, 6, 75, 21, kBlue);

  c.SetWindow(1, 1, 80, 25);
  c.SetForeground(kLightGrey);
  c.SetBackground(kBlue);
  c.GoTo(16, 7);
  c.Write(kTitle);
  c.GoTo(11, 11);
  c.Write("This utility is designed to maintain the user file used by");
  c.GoTo(11, 12);
  c.Write("TAMBRELL Bulletin Board System.  This utility will not work");
  c.GoTo(11, 13);
  c.Write("with copies of TAMBRELL earlier than version 2.8.");

  // The shell's prompt follows below the panel.
  c.GoTo(1, 24);
  c.SetForeground(kLightGrey);
  c.SetBackground(kBlack);
}

void ExitHandler(Program& p) {
  CloseIgnoringFailure(p.userFile);
  CloseIgnoringFailure(p.pointerFile);
  // TBUSERS.TXT is opened, written and closed by the listing within its own command, so
  // it is never open here.
  CloseIgnoringFailure(p.lastMessageFile);

  if (!p.HasArguments()) ShowClosingScreen(p);
  SetCursorVisible(p, true);
  p.console.Flush();
}

}  // namespace tb
