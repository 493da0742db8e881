#include "maintenance/duplicates.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/conversions.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/scoped_popup.h"
#include "core/user_record.h"
#include "editor/editor.h"
#include "editor/record_screen.h"

namespace tb {

namespace {

// Records read at a time, about 256 KB: a quarter of the system calls of 64 KB reads, and the
// block still stays in the processor's cache while its keys are taken out. The abort keys are
// tested before each block: often enough to stop within a tenth of a millisecond, and one
// poll of the keyboard for hundreds of records.
constexpr std::int32_t kKeyBlockRecords = 832;

constexpr int kComparingPauseMs = 500;

std::string_view TitleOf(DuplicateKind kind) {
  switch (kind) {
    case kBirthDateKind: return "Birth Date Duplications";
    case kPhoneKind: return "Phone Number Duplications";
    default: return "Password Duplications";
  }
}

// Waits for one key press; an extended key is read whole (0 and its code), so that its second
// code does not answer the next question.
int ReadWholeKey(Program& p) {
  const int key = p.console.ReadKey();
  if (key == 0) (void)p.console.ReadKey();
  return key;
}

struct ShownField {
  std::string_view label;
  std::string value;
  DuplicateKind blinksFor;
};

}  // namespace

KeyTable ReadDuplicateKeys(Program& p, KeyField field, const std::function<bool(std::int32_t)>& goOn) {
  const auto expected = static_cast<std::size_t>(std::max<std::int32_t>(0, p.userFile.Count() - p.userFile.Position()));
  KeyTable table;
  table.numbers.reserve(expected);
  // Each key is numbered while its block is at hand: the table then holds only numbers.
  KeyNumbering numbering(expected);
  // Kept from one search to the next: a fresh block of this size comes as new pages each time.
  static thread_local std::vector<std::uint8_t> block(static_cast<std::size_t>(kKeyBlockRecords) * kUserRecordSize);
  std::array<DuplicateKey, kKeyBlockRecords> keys;
  std::int32_t lastBlock = 0;
  while (!p.userFile.AtEnd()) {
    if (!goOn(static_cast<std::int32_t>(table.numbers.size()))) break;
    const std::int32_t got = p.userFile.ReadRecords(block.data(), kKeyBlockRecords);
    if (got < 0) FailOnFile(p.userFile.Path(), p.userFile.LastError());
    if (got == 0) break;
    for (std::int32_t k = 0; k < got; ++k) {
      keys[static_cast<std::size_t>(k)] = KeyOf(&block[static_cast<std::size_t>(k) * kUserRecordSize], field);
    }
    const std::size_t filled = table.numbers.size();
    table.numbers.resize(filled + static_cast<std::size_t>(got));
    numbering.NumberEach(keys.data(), static_cast<std::size_t>(got), table.numbers.data() + filled);
    lastBlock = got;
  }
  table.distinct = numbering.Distinct();
  // As a read record by record would leave it: the last record read is the current one.
  if (lastBlock > 0) {
    p.recordBuffer = DecodeUserRecord(&block[static_cast<std::size_t>(lastBlock - 1) * kUserRecordSize]);
  }
  return table;
}

// The notice stays up between the pairs shown; closing it puts the cursor at (x, y).
void ShowComparingNotice(Program& p, std::optional<ScopedPopup>& notice, int x, int y) {
  SetCursorVisible(p, false);
  notice.emplace(p, 28, 18, 57, 22, kRed, "Duplications", x, y);
  p.console.GoTo(3, 2);
  p.console.Write("Performing comparisons!");
  p.console.Delay(kComparingPauseMs);
}

void ShowDuplicateRecord(Program& p, std::int32_t index, std::string_view title, bool& abort, DuplicateKind kind) {
  Console& console = p.console;
  if (index < 0 || index >= p.userFile.Count()) {
    console.WriteChar(kBell);
    return;
  }
  p.ReadUser(index);
  SetCursorVisible(p, false);
  const ScopedPopup popup(p, 5, 13, 55, 24, kBlue, title);
  console.SetForeground(kWhite);
  console.GoTo(3, 1);
  console.Write(">>> Record No. " + NumberText(p.userFile.Position()) + " <<<");

  const UserRecord& user = p.recordBuffer;
  const ShownField fields[] = {
      {"   User Name:", user.userName.Text(), kNoKind},
      {" City, State:", user.cityState.Text(), kNoKind},
      {"    Password:", user.password.Text(), kPasswordKind},
      {"Last Time On:", user.lastTimeOn.Text(), kNoKind},
      {"Phone Number:", user.phoneNumber.Text(), kPhoneKind},
      {"  Birth Date:", user.birthDate.Text(), kBirthDateKind},
  };
  int line = 3;
  for (const ShownField& field : fields) {
    console.SetForeground(kWhite);
    console.GoTo(3, line);
    console.Write(field.label);
    console.GoTo(17, line);
    console.SetForeground(field.blinksFor == kind ? kBlinkingWhite : kYellow);
    // Stored bytes as they are: a damaged record shows its control bytes as glyphs.
    console.WriteGlyphs(field.value);
    ++line;
  }
  console.SetForeground(kWhite);
  console.GoTo(1, 10);
  console.Write("  Press Your Favorite Key To Continue!");

  FlushKeyboard(p);
  if (ReadWholeKey(p) == kKeyEsc) abort = true;
}

void FindDuplicates(Editor& e, DuplicateKind kind) {
  Program& p = e.program;
  Console& console = p.console;
  const std::string_view title = TitleOf(kind);
  std::int64_t found = 0;
  bool abort = false;
  // The file as it is now: a restore or another editor's F9 may have appended users since it
  // was last counted.
  p.userFile.Forget();
  p.userFile.Seek(0);

  const int x = console.WhereX();
  const int y = console.WhereY();
  SetCursorVisible(p, false);
  ScopedPopup reading(p, 20, 18, 61, 22, kBlue, title);
  console.GoTo(8, 2);
  console.Write("Reading User Record #");
  const auto showRead = [&](std::int32_t read) {
    console.GoTo(29, 2);
    console.Write(NumberText(read));
  };
  const KeyTable table = ReadDuplicateKeys(p, KeyFieldOf(kind), [&](std::int32_t read) {
    if (read > 0) showRead(read);
    return !AbortKeyPressed(p, abort);
  });
  if (!table.numbers.empty()) showRead(static_cast<std::int32_t>(table.numbers.size()));
  reading.Close();
  SetCursorVisible(p, true);
  if (abort) return;

  std::optional<ScopedPopup> notice;
  ShowComparingNotice(p, notice, x, y);
  const bool completed = EqualPairs(table).ForEach([&](std::int32_t i, std::int32_t j) {
    notice.reset();
    ++found;
    ShowRecord(e, i, true, kind);
    ShowDuplicateRecord(p, j, title, abort, kind);
    ShowRecord(e, i, false, kind);
    SetCursorVisible(p, false);
    if (abort) return false;
    ShowComparingNotice(p, notice, x, y);
    return true;
  });
  if (!completed) {
    console.GoTo(x, y);
    SetCursorVisible(p, true);
    return;
  }

  console.GoTo(3, 2);
  console.Write(std::to_string(found) + " duplicates found!");
  console.ClearToEndOfLine();
  console.WriteChar(kBell);
  (void)ReadWholeKey(p);
  notice.reset();
  SetCursorVisible(p, true);
}

}  // namespace tb
