#include "editor/editor_loop.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/coordination_lock.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/last_message_file.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/read_only.h"
#include "editor/editor.h"
#include "editor/record_screen.h"
#include "editor/undo_last_change.h"

namespace tb {

namespace {

constexpr std::string_view kMenu[] = {
    "<N> User Name      <X> Expert           <U> Uploads *       <M> Msg Conference",
    "<A> User Address   <&> Delete User      <S> Security Level  <$> More Prompt",
    "<P> User Password  <L> Lock User Out    <C> Change Dates *  <E> Last File Area",
    "<#> User Phone #   <T> Time *           <G> Graphics Color  <D> Downloads *",
    "< > Pending        <\\> Scroll Back      <H> Hot Key         <F> File Protocol",
    "<@> Display Size   <+> Next Record      <-> Previous Record <Q> Quit",
};

constexpr std::string_view kPrompt =
    "     ENTER COMMAND - [+ - N X U M A & S E $ P L C # T G D \\ @ H F Q]? ";

// Where the help line of row 25 is out of sight (a terminal of 24 rows), the way to the help
// is named beside the prompt instead, in the help line's colours.
constexpr std::string_view kHelpHint = "F1 Help";
constexpr int kHelpHintColumn = 73;

// Scan codes of the extended keys the loop binds itself.

void Show(Editor& e, std::int32_t index) { ShowRecord(e, index, false, kNoKind); }

void Quit(Editor& e) { e.quit = true; }

// The file's length as it is now: a restore, an addition in another editor or the BBS may have
// appended users since the record on screen was read.
std::int32_t CountNow(Program& p) {
  p.userFile.Forget();
  return p.userFile.Count();
}

void NextRecord(Editor& e) {
  const std::int32_t current = CurrentIndex(e.program);
  const std::int32_t count = CountNow(e.program);
  Show(e, current + 1 <= count - 1 ? current + 1 : 0);
}

void PreviousRecord(Editor& e) {
  const std::int32_t current = CurrentIndex(e.program);
  const std::int32_t count = CountNow(e.program);
  Show(e, current - 1 >= 0 ? current - 1 : count - 1);
}

void FirstRecord(Editor& e) {
  if (e.program.userFile.Position() == 1) return;
  Show(e, 0);
}

void LastRecord(Editor& e) {
  const std::int32_t count = CountNow(e.program);
  if (e.program.userFile.Position() == count) return;
  Show(e, count - 1);
}

// The end of a rebuild is said with what it wrote, so the sysop knows it is done.
void SayRebuilt(Program& p, std::string_view file, std::int32_t written) {
  if (written < 0) return;  // refused or busy: said already
  ShowNotice(p, std::string(file) + " rebuilt: " + std::to_string(written) + " records written.");
}

void RebuildPointerFile(Program& p) {
  if (ConfirmCorrect(p, "Rebuild Pointer File")) SayRebuilt(p, "TBUSERS.PTR", BuildPointerFile(p, true));
}

void RebuildLastMessageFile(Program& p) {
  if (ConfirmCorrect(p, "Rebuild Last Msg File")) SayRebuilt(p, "TBUSERS.MSG", BuildLastMessageFile(p, true));
}

void WriteMenu(Program& p) {
  Console& console = p.console;
  console.SetForeground(kWhite);
  console.SetBackground(kBlack);
  console.GoTo(1, 18);
  for (std::size_t i = 0; i < std::size(kMenu); ++i) {
    if (i + 1 < std::size(kMenu)) {
      console.WriteLine(kMenu[i]);
    } else {
      console.Write(kMenu[i]);
    }
  }
}

void WritePrompt(Program& p) {
  Console& console = p.console;
  console.SetForeground(kYellow);
  console.GoTo(1, 24);
  console.Write(kPrompt);
  console.ClearToEndOfLine();
  if (console.Backend().ShownRows() < host::kScreenRows) {
    console.GoTo(kHelpHintColumn, 24);
    console.SetForeground(kWhite);
    console.SetBackground(kBlue);
    console.Write(kHelpHint);
    console.SetBackground(kBlack);
  }
  console.SetForeground(kWhite);
  console.GoTo(71, 24);
}

// Reads one key and returns the command bound to it, or nullptr; ownLock: the command takes
// the coordination lock itself.
const Command* ReadCommand(Editor& e, bool& ownLock) {
  Program& p = e.program;
  const int key = p.console.ReadKey();
  const Command* command = nullptr;
  ownLock = false;
  if (key == 0) {
    const auto code = static_cast<std::uint8_t>(p.console.ReadKey());
    command = &e.commands.extended[code];
    ownLock = e.commands.extendedOwnLock[code];
    p.changeMadeBy = "edit";
  } else {
    const int upper = UpperKey(key);
    command = &e.commands.character[static_cast<std::uint8_t>(upper)];
    // The journal names the field command that made a change by its key.
    p.changeMadeBy = "edit " + std::string(1, static_cast<char>(upper));
  }
  return *command ? command : nullptr;
}

// A function that reads through the file (the rebuilds, the pack, the listing, a search that
// shows nothing) leaves the last record it read current while the screen still shows the one
// before. The sysop stays where they were: that record is shown again, the last one if the file
// got shorter, so that the next change writes the record the screen shows.
void BringScreenInLine(Editor& e) {
  const std::int32_t count = e.program.userFile.Count();
  if (e.program.userFile.Position() == e.shownPosition && count == e.shownCount) return;
  if (count == 0) return;
  std::int32_t index = e.shownPosition - 1;
  if (index < 0) index = 0;
  if (index > count - 1) index = count - 1;
  Show(e, index);
}

}  // namespace

void RegisterEditorCommands(Editor& e) {
  auto& character = e.commands.character;
  auto& extended = e.commands.extended;
  character['Q'] = Quit;
  character[27] = Quit;
  character['+'] = NextRecord;
  character['-'] = PreviousRecord;
  extended[kF2] = UnlessReadOnly(OnProgram(RebuildPointerFile));
  extended[kF10] = Quit;
  extended[kHome] = FirstRecord;
  extended[kUp] = NextRecord;
  extended[kPgUp] = FirstRecord;
  extended[kEnd] = LastRecord;
  extended[kDown] = PreviousRecord;
  extended[kPgDn] = LastRecord;
  extended[kAltF2] = UnlessReadOnly(OnProgram(RebuildLastMessageFile));
  e.commands.extendedOwnLock[kF2] = true;
  e.commands.extendedOwnLock[kAltF2] = true;
  character[kKeyCtrlZ] = UndoLastChange;
}

void RunRecordEditor(Editor& e) {
  Program& p = e.program;
  e.quit = false;
  // What the template's header shows, until a record is.
  e.shownPosition = p.userFile.Position();
  e.shownCount = p.userFile.Count();
  Show(e, 0);
  WriteMenu(p);
  if (!p.readOnlyFile.empty()) ShowNotice(p, ReadOnlyText(p));
  while (!e.quit) {
    WritePrompt(p);
    bool ownLock = false;
    const Command* command = ReadCommand(e, ownLock);
    if (command == nullptr) continue;
    if (ownLock) {
      (*command)(e);
    } else {
      // One command at a time on the live files, so that a pack of another tbusers waits for it
      // and comes only between two commands, never for the whole session.
      const CoordinationLock coordination = CoordinationLock::Shared(p, "Record editor", true);
      if (!coordination.Held()) continue;
      (*command)(e);
    }
    if (!e.quit) BringScreenInLine(e);
  }
}

}  // namespace tb
