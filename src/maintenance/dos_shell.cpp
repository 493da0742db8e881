#include "maintenance/dos_shell.h"

#include "core/input.h"
#include "core/program.h"
#include "core/scoped_popup.h"
#include "editor/editor.h"
#include "editor/record_screen.h"
#include "host/shell.h"

namespace tb {

void RunDosShell(Editor& e) {
  Program& p = e.program;
  Console& console = p.console;
  const int x = console.WhereX();
  const int y = console.WhereY();
  // Over the whole screen with no title: the screen is saved and cleared, no frame drawn.
  ScopedPopup screen(p, 1, 1, 80, 25, 0, "");
  SetShellCursor(p, true);
  console.Flush();

  console.Backend().Suspend();
  // A shell that cannot be started gives the screen back at once, without a message.
  (void)host::RunCommandProcessor();
  console.Backend().Resume();

  // The sysop may have left the shell elsewhere; the file names of the pack are relative to it.
  (void)p.fs.ChangeDirectory(p.DataDirectory());
  screen.Close();
  console.Backend().Invalidate();
  SetShellCursor(p, false);

  // What ran in the shell may have changed the current user (or shortened the file): the
  // screen shows the record as the disk holds it now, so the next change starts from that.
  const std::int32_t count = p.userFile.Count();
  if (count > 0) {
    std::int32_t index = CurrentIndex(p);
    if (index < 0) index = 0;
    if (index > count - 1) index = count - 1;
    ShowRecord(e, index, false, kNoKind);
    console.GoTo(x, y);
  }
}

}  // namespace tb
