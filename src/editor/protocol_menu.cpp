#include "editor/protocol_menu.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/console.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/scoped_popup.h"
#include "editor/editor.h"
#include "editor/record_screen.h"

namespace tb {

namespace {

constexpr int kEntryCount = 7;

struct ProtocolEntry {
  std::string_view text;  // exactly the 23 columns of the menu's inside
  std::int16_t code;
};

constexpr std::array<ProtocolEntry, kEntryCount> kEntries = {{
    {"   1) Ascii            ", 1},
    {"   2) XModem Checksum  ", 2},
    {"   3) XModem CRC       ", 3},
    {"   4) 1K-XModem        ", 4},
    {"   5) SEALink Derived  ", 5},
    {"   6) Telink           ", 10},
    {"   7) None             ", 0},
}};

constexpr bool EveryEntryFillsTheRow() {
  for (const ProtocolEntry& entry : kEntries) {
    if (entry.text.size() != 23) return false;
  }
  return true;
}
static_assert(EveryEntryFillsTheRow(), "an entry must fill the 23 columns, so the next starts a row lower");


// The entry of a stored code, or 0 when the code is none of the menu's.
int EntryOfCode(std::int16_t code) {
  for (int entry = 1; entry <= kEntryCount; ++entry) {
    if (kEntries[entry - 1].code == code) return entry;
  }
  return 0;
}

void DrawEntries(Console& console, int selection) {
  console.GoTo(1, 1);
  console.WriteLine();
  for (int entry = 1; entry <= kEntryCount; ++entry) {
    if (entry == selection) {
      console.SetForeground(kBlack);
      console.SetBackground(kLightGrey);
    }
    console.Write(kEntries[entry - 1].text);
    console.SetForeground(kWhite);
    console.SetBackground(kBlue);
  }
}

}  // namespace

void ChooseProtocol(Editor& e) {
  Program& p = e.program;
  Console& console = p.console;
  const int storedEntry = EntryOfCode(p.recordBuffer.defaultProtocol);
  // A code the menu does not know shows as "None"; the menu opens there, but the code is
  // only replaced when the sysop actually moves or picks.
  int selection = storedEntry != 0 ? storedEntry : kEntryCount;
  bool picked = storedEntry != 0;

  ScopedPopup popup(p, 50, 3, 76, 13, kBlue, "Protocols");
  if (!popup.Open()) return;
  SetCursorVisible(p, false);

  bool done = false;
  while (!done) {
    DrawEntries(console, selection);
    int key = console.ReadKey();
    if (key == 0) key = console.ReadKey();
    key = UpperKey(key);
    if (key == kKeyEnter || key == kKeyEsc) {
      done = true;
      popup.Close();
    } else if (key == 'H') {  // Up arrow, second code 72
      selection = selection == 1 ? kEntryCount : selection - 1;
      picked = true;
    } else if (key == 'P') {  // Down arrow, second code 80
      selection = selection == kEntryCount ? 1 : selection + 1;
      picked = true;
    } else if (key >= '1' && key <= '0' + kEntryCount) {
      selection = key - '0';
      picked = true;
    }
  }

  if (picked) p.recordBuffer.defaultProtocol = kEntries[selection - 1].code;
  CommitCurrentRecord(e);
  SetCursorVisible(p, true);
}

void RegisterProtocolMenu(Editor& e) {
  e.commands.character[static_cast<unsigned char>('F')] = [](Editor& editor) {
    if (HasRecordToChange(editor.program)) ChooseProtocol(editor);
  };
}

}  // namespace tb
