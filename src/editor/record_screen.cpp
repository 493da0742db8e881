#include "editor/record_screen.h"

#include <string>
#include <string_view>

#include "core/conversions.h"
#include "core/coordination_lock.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/journal_change.h"
#include "core/program.h"
#include "core/read_only.h"
#include "core/program_end.h"
#include "core/record_merge.h"
#include "core/user_file_lock.h"
#include "editor/editor.h"

namespace tb {

namespace {

constexpr int kLabelColour = kYellow;
constexpr int kValueColour = kWhite;
constexpr int kHighlightColour = kBlinkingWhite;
constexpr int kHelpBackground = kBlue;
constexpr int kNoRecordPauseMs = 3000;

constexpr int kFirstValueRow = 2;
constexpr int kLeftValueColumn = 20;
constexpr int kRightValueColumn = 66;

struct LabelRow {
  std::string_view left;
  std::string_view right;
};

// Rows 2 to 16 of the template.
constexpr LabelRow kLabels[] = {
    {"User Name:", "Protocol:"},          {"City, State:", "Hot Key:"},
    {"Password:", "More Prompt:"},        {"Last Time On:", "Original Log:"},
    {"Phone Number:", "Scroll Back:"},    {"Birth Date:", "Expert Mode:"},
    {"Security Level:", "Locked Out:"},   {"Uploads:", "Deletion:"},
    {"Downloads:", "Display Size:"},      {"K Uploaded:", "On Today:"},
    {"K Downloaded:", "DLs Today:"},      {"Subscription Date:", "Ansi Color:"},
    {"Time Left:", "Times On:"},          {"Msg Conference:", "Bytes Today:"},
    {"Last File Area:", "File Check:"},
};

std::string PadLeft(std::string_view text, std::size_t width) {
  std::string padded;
  if (text.size() < width) padded.assign(width - text.size(), ' ');
  padded.append(text);
  return padded;
}

// One row of labels: the left colon in column 18, the right one in column 64.
std::string LabelLine(const LabelRow& row) { return PadLeft(row.left, 18) + PadLeft(row.right, 46); }

// Blanks a block of the screen in the colours in force, leaving the whole screen as window.
void ClearArea(Console& console, int x1, int y1, int x2, int y2) {
  console.SetWindow(x1, y1, x2, y2);
  console.ClearWindow();
  console.SetWindow(1, 1, 80, 25);
}

const char* OnOff(bool on) { return on ? "On" : "Off"; }

// Writes a value at (column, row), blinking when asked, and goes back to white. A stored
// text may hold any byte: control bytes are shown as glyphs, so a damaged record never moves
// the cursor over the labels, which are drawn only once.
void WriteValue(Console& console, int column, int row, std::string_view text, bool blink = false) {
  console.GoTo(column, row);
  if (blink) console.SetForeground(kHighlightColour);
  console.WriteGlyphs(text);
  if (blink) console.SetForeground(kValueColour);
}

void Beep(Program& p) { p.console.WriteChar(7); }

// The values of the left column, rows 2 to 16, from the record as shown.
void ShowLeftValues(Editor& e, bool highlight, DuplicateKind kind) {
  namespace f = user_field;
  const std::uint8_t* shown = e.shownRecord.data();
  const auto blinks = [&](DuplicateKind k) { return highlight && kind == k; };
  struct Row {
    const UserField& field;
    bool blink;
  };
  const Row rows[] = {
      {f::kUserName, false},       {f::kCityState, false},
      {f::kPassword, blinks(kPasswordKind)}, {f::kLastTimeOn, false},
      {f::kPhoneNumber, blinks(kPhoneKind)}, {f::kBirthDate, blinks(kBirthDateKind)},
      {f::kSecurityLevel, false},  {f::kUploads, false},
      {f::kDownloads, false},      {f::kKUploaded, false},
      {f::kKDownloaded, false},    {f::kSubscriptionDate, false},
      {f::kTimeLeft, false},       {f::kMsgConference, false},
      {f::kLastFileArea, false},
  };
  int row = kFirstValueRow;
  for (const Row& value : rows) {
    WriteValue(e.program.console, kLeftValueColumn, row++, UserFieldText(value.field, shown), value.blink);
  }
}

void ShowRightValues(Editor& e) {
  namespace f = user_field;
  Program& p = e.program;
  Console& console = p.console;
  const std::uint8_t* shown = e.shownRecord.data();
  const auto text = [&](const UserField& field) { return UserFieldText(field, shown); };
  // The daily counters belong to the day of the last call; on another day the BBS starts
  // them afresh, so they are shown as 0 whatever they still hold.
  const bool onToday = StringAt(shown, f::kLastTimeOn).substr(0, 8) == TodayText(p.clock);
  const auto daily = [&](const UserField& field) { return onToday ? text(field) : std::string("0"); };
  const std::uint8_t options = shown[f::kOptionFlags.offset];
  const bool lockedOut = shown[f::kLockedOut.offset] != 0;
  const bool deleted = shown[f::kDeleted.offset] != 0;
  int row = kFirstValueRow;
  WriteValue(console, kRightValueColumn, row++, text(f::kDefaultProtocol));
  WriteValue(console, kRightValueColumn, row++, OnOff(options & kHotKeyBit));
  WriteValue(console, kRightValueColumn, row++, OnOff(options & kMorePromptBit));
  WriteValue(console, kRightValueColumn, row++, text(f::kOriginalLogOn));
  WriteValue(console, kRightValueColumn, row++, text(f::kScrollBack));
  WriteValue(console, kRightValueColumn, row++, text(f::kExpertMode));
  WriteValue(console, kRightValueColumn, row++, text(f::kLockedOut), lockedOut);
  WriteValue(console, kRightValueColumn, row++, text(f::kDeleted), deleted);
  WriteValue(console, kRightValueColumn, row++, text(f::kLineLength));
  WriteValue(console, kRightValueColumn, row++, daily(f::kTimesOnToday));
  WriteValue(console, kRightValueColumn, row++, daily(f::kDownloadsToday));
  WriteValue(console, kRightValueColumn, row++, text(f::kAnsiColor));
  WriteValue(console, kRightValueColumn, row++, text(f::kTimesOn));
  WriteValue(console, kRightValueColumn, row++, daily(f::kBytesToday));
  WriteValue(console, kRightValueColumn, row++, text(f::kFileCheckDate));
}

}  // namespace

std::int32_t CurrentIndex(Program& p) { return p.userFile.Position() - 1; }

namespace {

// Always false: the change was not made.
bool SayReplaced(Editor& e) {
  Program& p = e.program;
  e.shownRecordIndex = -1;
  StatusMessage(p, std::string("TBUSERS.DAT was replaced by another program: nothing changed!") + kBell);
  p.console.Delay(kNoRecordPauseMs);
  return false;
}

}  // namespace

bool HasRecordToChange(Program& p) {
  if (!ChangesAllowed(p)) return false;
  if (CurrentIndex(p) >= 0) return true;
  StatusMessage(p, std::string("There is no user record to change!") + kBell);
  p.console.Delay(kNoRecordPauseMs);
  return false;
}

namespace {

// Shows the record number and the count of the user file in the header.
void ShowRecordHeader(Program& p, std::int32_t position, std::int32_t count) {
  Console& console = p.console;
  console.GoTo(30, 1);
  console.Write("Record No. " + NumberText(position) + " of " + NumberText(count));
  console.ClearToEndOfLine();
}

}  // namespace

void DrawRecordTemplate(Program& p) {
  Console& console = p.console;
  SetCursorVisible(p, false);
  ShowRecordHeader(p, p.userFile.Position(), p.userFile.Count());
  console.SetForeground(kLabelColour);
  int row = kFirstValueRow;
  for (const LabelRow& labels : kLabels) {
    console.GoTo(1, row++);
    console.Write(LabelLine(labels));
  }
  console.SetForeground(kValueColour);
  console.SetBackground(kHelpBackground);
  console.GoTo(1, 25);
  console.ClearToEndOfLine();
  console.Write("F1 Help");
  console.SetBackground(kBlack);
  console.SetForeground(kValueColour);
  SetCursorVisible(p, true);
}

namespace {

// Reads record index from the disk itself, never from a read-ahead block: another program may
// have written it a moment ago. Fatal when it cannot be read.
UserRecordBytes ReadFromDisk(Program& p, std::int32_t index) {
  UserRecordBytes bytes;
  if (!p.userFile.ReadFromDisk(index, bytes.data())) FailOnFile(p.userFile.Path(), p.userFile.LastError());
  return bytes;
}

}  // namespace

void ShowRecord(Editor& e, std::int32_t index, bool highlight, DuplicateKind kind) {
  Program& p = e.program;
  // The live files: the lock re-opens what another tbusers replaced, and a program that takes
  // no lock is met here too. The count too is the disk's: another program may have added or
  // removed users.
  const CoordinationLock coordination = CoordinationLock::Shared(p, "Record display", true);
  if (!coordination.Held()) return;
  ReopenReplacedFiles(p);
  p.userFile.Forget();
  if (index < 0 || index >= p.userFile.Count()) {
    Beep(p);
    return;
  }
  p.recordBuffer = DecodeUserRecord(ReadFromDisk(p, index).data());
  // The BBS treats a date at or before 01-01-80 as none; the screen shows it as the 0 that
  // reaches the file with the next change.
  if (p.recordBuffer.subscriptionDate <= kNoSubscriptionLimit) p.recordBuffer.subscriptionDate = 0;
  // As shown: the values are drawn from these bytes.
  EncodeUserRecord(p.recordBuffer, e.shownRecord.data());
  Console& console = p.console;
  SetCursorVisible(p, false);
  e.shownPosition = p.userFile.Position();
  e.shownCount = p.userFile.Count();
  ShowRecordHeader(p, e.shownPosition, e.shownCount);
  ClearArea(console, kLeftValueColumn, 2, 50, 17);
  console.SetForeground(kValueColour);
  ShowLeftValues(e, highlight, kind);
  ClearArea(console, 65, 2, 80, 17);
  ShowRightValues(e);
  SetCursorVisible(p, true);
  e.shownRecordIndex = index;
  p.coordination.userFileReopened = false;
}

bool WriteRecordAt(Editor& e, std::int32_t index) {
  Program& p = e.program;
  if (!ChangesAllowed(p)) return false;
  const CoordinationLock coordination = CoordinationLock::Shared(p, "Record change", true);
  if (!coordination.Held()) return false;
  // A user file replaced since the record was shown (packed) holds other users at these
  // numbers: the change is not made there.
  if (ReopenReplacedFiles(p)) p.coordination.userFileReopened = true;
  if (p.coordination.userFileReopened) return SayReplaced(e);
  p.userFile.Forget();
  if (index < 0 || index >= p.userFile.Count()) {
    Beep(p);
    return false;
  }
  UserFileLock lock = UserFileLock::OnRecord(p, index, "Record change", true);
  if (!lock.Held()) return false;
  if (p.userFile.Replaced()) {
    lock.Release();
    ReopenReplacedFiles(p);
    return SayReplaced(e);
  }
  // Only what the sysop changed since the record was shown goes onto the record as it is now.
  // A buffer that was never shown at this number has no base: all of it is the change.
  const UserRecordBytes onDisk = ReadFromDisk(p, index);
  UserRecordBytes edited;
  EncodeUserRecord(p.recordBuffer, edited.data());
  const UserRecordBytes& shown = e.shownRecordIndex == index ? e.shownRecord : onDisk;
  p.recordBuffer = DecodeUserRecord(MergeUserRecord(shown, edited, onDisk).data());
  // The BBS reads a date at or before 01-01-80 as no subscription; the file gets the 0 for it.
  if (p.recordBuffer.subscriptionDate <= kNoSubscriptionLimit) p.recordBuffer.subscriptionDate = 0;
  UserRecordBytes merged;
  EncodeUserRecord(p.recordBuffer, merged.data());
  if (const int error = JournalChange(p, p.changeMadeBy, index, onDisk, merged); error != 0) {
    StatusMessage(p, JournalRefusal(error) + kBell);
    p.console.Delay(kNoRecordPauseMs);
    return false;
  }
  p.WriteUser(index);
  EncodeUserRecord(p.recordBuffer, e.shownRecord.data());
  e.shownRecordIndex = index;
  return true;
}

void CommitCurrentRecord(Editor& e) {
  const std::int32_t index = CurrentIndex(e.program);
  WriteRecordAt(e, index);
  ShowRecord(e, index, false, kNoKind);
}

}  // namespace tb
