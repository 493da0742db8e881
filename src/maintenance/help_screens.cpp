/*
 * Draws fixed help texts in a blue pop-up and holds them until a key is pressed. Each public
 * function pairs a constant table of lines with window corners and a title, and passes both to one
 * shared routine that does the drawing, waiting and closing. Nothing is kept between calls, so a
 * new screen needs only a table and a small wrapper.
 */
#include "maintenance/help_screens.h"

#include <string_view>

#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/scoped_popup.h"

namespace tb {
namespace {

struct HelpLine {
  // Row inside the window, not on the screen; skipped numbers leave blank rows, as 13 between 12
  // and 14.
  int line;
  std::string_view text;
};

struct HelpScreen {
  int x1, y1, x2, y2;
  std::string_view title;
  // Borrowed, not copied: the table must outlive the call, which the constant arrays here do.
  const HelpLine* lines;
  std::size_t count;
};

constexpr HelpLine kExtendedFunctionLines[] = {
    {2, "F1  Extended Functions Display      ALT+F1  Print Sorted List"},
    {3, "F2  Rebuild TBUSERS.PTR             ALT+F2  Rebuild TBUSERS.MSG"},
    {4, "F3  Pack TAMBRELL User File         ALT+F3  Scheduled Event Usage"},
    {5, "F4  Find Duplicate Passwords        ALT+F4  To Be Announced"},
    {6, "F5  Find Duplicate Birthdates       ALT+F5  To Be Announced"},
    {7, "F6  Find Duplicate Phone Numbers    ALT+F6  To Be Announced"},
    {8, "F7  Find User                       ALT+F7  To Be Announced"},
    {9, "F8  Get Record Number               ALT+F8  To Be Announced"},
    {10, "F9  Add A User                      ALT+F9  To Be Announced"},
    {11, "F10 Quit                            ALT+F10 To Be Announced"},
    {12, "ALT+J   Jump To DOS"},
    {14, "Press your favorite key to continue!"},
};

constexpr HelpLine kScheduledEventLines[] = {
    {2, "For scheduled event usage to create a user statistics bulletin"},
    {3, "execute TBUSERS using parameters similiar to the below example."},
    {5, "C>TBUSERS /S C:\\TB\\DISPLAY\\BULLET2"},
    {7, "For scheduled event usage to create user number display files"},
    {8, "for subscription expiration notification, execute TBUSERS using"},
    {9, "parameters similiar to the below example."},
    {11, "C>TBUSERS /N 30 C:\\TB\\DISPLAY"},
    {13, "For scheduled event usage to change users' security whose"},
    {14, "subscription has expired, execute TBUSERS using"},
    {15, "parameters similiar to the below example."},
    {17, "C>TBUSERS /C 5"},
    {19, "Press your favorite key to continue!"},
};

// Compared by content with each line drawn, so it must match its table entry exactly, spaces
// included, or the extra line end is silently lost.
constexpr std::string_view kLastExtendedFunction = "ALT+J   Jump To DOS";

void ShowHelpScreen(Program& p, const HelpScreen& screen) {
  Console& console = p.console;
  SetCursorVisible(p, false);
  ScopedPopup popup(p, screen.x1, screen.y1, screen.x2, screen.y2, kBlue, screen.title);
  // If the window did not open, the text is skipped but the key is still awaited.
  if (popup.Open()) {
    console.SetForeground(kYellow);
    for (std::size_t i = 0; i < screen.count; ++i) {
      const HelpLine& line = screen.lines[i];
      console.GoTo(4, line.line);
      console.Write(line.text);
      if (line.text == kLastExtendedFunction) console.WriteLine();
    }
  }
  // Drops keys typed ahead, which would otherwise dismiss the screen before it is read.
  FlushKeyboard(p);
  // The whole key: the second code of an arrow or function key left waiting would reach the
  // editor as a command letter (72, Up, is the hot-key toggle H).
  if (console.ReadKey() == 0) console.ReadKey();
  // Closed explicitly, so the colour and cursor are set after the window is gone.
  popup.Close();
  console.SetForeground(kWhite);
  SetCursorVisible(p, true);
}

}  // namespace

void ShowExtendedFunctions(Program& p) {
  ShowHelpScreen(p, {5, 9, 76, 24, "Extended Functions", kExtendedFunctionLines, std::size(kExtendedFunctionLines)});
}

void ShowScheduledEventUsage(Program& p) {
  ShowHelpScreen(p, {5, 4, 76, 24, "Scheduled Event Usage", kScheduledEventLines, std::size(kScheduledEventLines)});
}

}  // namespace tb
