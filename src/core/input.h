#pragma once
// Keyboard and field input, the status line, pop-ups and the printer routines, on the
// program's console.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/dos_codes.h"

namespace tb {

struct Program;

// Reads and drops every key already waiting; waits for none.
void FlushKeyboard(Program& p);
// Takes one waiting key, if any: true (and abortFlag set) when it is Esc, Q, or F9, Left,
// Ctrl+F6 or Alt+F4; any other key is used up and false returned, as when none was waiting.
bool AbortKeyPressed(Program& p, bool& abortFlag);
// The editor's underline cursor, or none.
void SetCursorVisible(Program& p, bool on);
// The block cursor of the shell, or the editor's underline one again.
void SetShellCursor(Program& p, bool block);
// Whether the printer reports itself ready (selected, not busy, no error) within
// timeoutSeconds of the monotonic clock; false at once for a print job that has failed.
bool PrinterReady(Program& p, int timeoutSeconds);
// How long a printed line waits for the printer before it is left out.
inline constexpr int kPrinterTimeoutSeconds = 5;
// Prints text, backspaces over it and underscores under it, then a line end; each piece only
// when the printer is ready for it within kPrinterTimeoutSeconds, write failures ignored.
void PrintUnderlined(Program& p, std::string_view text);
// Clears row 24 and writes text and a blank centred on it (from column 1 when too long); on
// the full screen it is cut at column 79, so the row never wraps. The cursor is left after it.
void StatusMessage(Program& p, std::string_view text);
// StatusMessage of an outcome the sysop should read before the prompt comes back: it stands
// until a key is pressed (the key is left for whatever reads next) or for three seconds.
void ShowNotice(Program& p, std::string_view text);
// How a yes/no question was answered; Esc stays apart from No for the questions that take it
// as "stop here".
enum class Answer { Yes, No, Escape };
// Reads one answer: Y/y, N/n, Enter (the default) or Esc. Every other key (an extended one
// whole) rings the bell and the question waits on. Yes and No are echoed, Esc is not.
Answer AskAnswer(Program& p, bool defaultYes);
// AskAnswer, Yes or not.
bool AskYesNo(Program& p, bool defaultYes);
// The text and ", Correct? [Y/n] " on the status line, then AskAnswer with the default yes.
Answer ConfirmAnswer(Program& p, std::string_view text);
// ConfirmAnswer, Yes or not.
bool ConfirmCorrect(Program& p, std::string_view text);
// Reads a line of at most maximum characters at the cursor, echoed as typed: printable
// ASCII, or only digits and '-' when numeric; Left, Right, Home, End, Delete and Backspace
// edit it. Returns the text at Enter, or empty at Esc.
std::string ReadKeyedLine(Program& p, int maximum, bool numeric);
// The prompt on the status line, then ReadKeyedLine of text.
std::string PromptText(Program& p, std::string_view prompt, int maximum);
// The prompt on the status line, then a numeric ReadKeyedLine: the number typed, or
// defaultValue for an empty reply, Esc or a reply that is no number.
std::int32_t PromptNumber(Program& p, std::string_view prompt, int maximum, std::int32_t defaultValue);
// A stored on/off byte: any non-zero becomes 0, 0 becomes 1.
void ToggleFlag(std::uint8_t& flag);
// The name questions of the name command, find and add: "Enter name:" and, for one word (a
// first name), "Enter last name:". The full name is the first name, one blank and the last
// name, or the first name alone when the last is empty. Nothing when the reply was empty, or
// when it held only blanks and blanksEnd.
std::optional<std::string> AskFullName(Program& p, bool blanksEnd);
// Reads a date at the cursor, the dashes typed for the sysop and digits that cannot make a
// date refused: a valid MM-DD-YY, or empty when the field was left with Esc or Enter.
std::string ReadDateField(Program& p);
// Reads a phone number at the cursor, digits only, the dashes typed for the sysop: a
// ###-###-#### of 12 characters (the line ended after it), or empty at Esc or Enter.
std::string ReadPhoneField(Program& p);
// On success the screen under the rectangle is saved and the window is its interior; on
// failure a beep and nothing else. Returns whether it opened.
// Callers that open one for a scope use ScopedPopup, which closes it on every way out.
bool OpenPopup(Program& p, int x1, int y1, int x2, int y2, int background, std::string_view title);
// Puts the screen under the open pop-up back, the whole screen as the window and black as
// the background, and the cursor at (x, y); nothing at all when no pop-up is open.
void ClosePopup(Program& p, int x, int y);

// Upper-cases a-z of a key code.
int UpperKey(int key);

}  // namespace tb
