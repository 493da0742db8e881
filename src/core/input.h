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

void FlushKeyboard(Program& p);
bool AbortKeyPressed(Program& p, bool& abortFlag);
void SetCursorVisible(Program& p, bool on);
void SetShellCursor(Program& p, bool block);
bool PrinterReady(Program& p, int timeoutSeconds);
void PrintUnderlined(Program& p, std::string_view text);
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
bool ConfirmCorrect(Program& p, std::string_view text);
std::string ReadKeyedLine(Program& p, int maximum, bool numeric);
std::string PromptText(Program& p, std::string_view prompt, int maximum);
std::int32_t PromptNumber(Program& p, std::string_view prompt, int maximum, std::int32_t defaultValue);
void ToggleFlag(std::uint8_t& flag);
// The name questions of the name command, find and add: "Enter name:" and, for one word (a
// first name), "Enter last name:". The full name is the first name, one blank and the last
// name, or the first name alone when the last is empty. Nothing when the reply was empty, or
// when it held only blanks and blanksEnd.
std::optional<std::string> AskFullName(Program& p, bool blanksEnd);
// A valid MM-DD-YY, or empty when the field was left with Esc or Enter.
std::string ReadDateField(Program& p);
// A ###-###-#### of 12 characters, or empty.
std::string ReadPhoneField(Program& p);
// On success the screen under the rectangle is saved and the window is its interior; on
// failure a beep and nothing else. Returns whether it opened.
bool OpenPopup(Program& p, int x1, int y1, int x2, int y2, int background, std::string_view title);
void ClosePopup(Program& p, int x, int y);

// Upper-cases a-z of a key code.
int UpperKey(int key);

}  // namespace tb
