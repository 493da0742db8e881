#include "editor/field_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/conversions.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/user_record.h"
#include "editor/editor.h"
#include "editor/record_screen.h"

namespace tb {

namespace {

constexpr int kNotOnTodayPauseMs = 3000;

// The values a number field takes. A value outside is refused with a word, never cut down
// to the field's bits (300 times on today stored as 44).
struct Range {
  std::int32_t low, high;
};
// What a count holds when typed in so many digits.
constexpr Range kFourDigitCount{0, 9999};
constexpr Range kEightDigitCount{0, 99999999};

void RefuseOutOfRange(Program& p, Range range) {
  ShowNotice(p, "Out of range (" + std::to_string(range.low) + " to " + std::to_string(range.high) +
                    "): nothing written!" + kBell);
}

// A number field: 16-bit fields compare with their sign, bytes without; an unchanged value
// writes nothing, one out of range is refused.
template <typename Field>
void EditNumber(Editor& e, std::string_view prompt, int maximum, Field& field, Range range) {
  Program& p = e.program;
  const std::int32_t current = field;
  const std::int32_t value = PromptNumber(p, prompt, maximum, current);
  if (value == current) return;
  if (value < range.low || value > range.high) {
    RefuseOutOfRange(p, range);
    return;
  }
  field = static_cast<Field>(value);
  CommitCurrentRecord(e);
}

// A byte of the display size: stored only when the typed value lies in its range; another
// typed value is refused and the field left.
void AskDisplayNumber(Program& p, std::string_view prompt, std::uint8_t& field, Range range) {
  const std::int32_t value = PromptNumber(p, prompt, 3, field);
  if (value >= range.low && value <= range.high) {
    field = static_cast<std::uint8_t>(value);
  } else if (value != field) {
    RefuseOutOfRange(p, range);
  }
}

// A text field edited like a name: normalised, confirmed whole, stored cut to its width.
template <std::size_t N>
void EditNormalizedText(Editor& e, std::string_view prompt, StringField<N>& field) {
  Program& p = e.program;
  const std::string typed = PromptText(p, prompt, 30);
  const std::string text = NormalizeName(typed).text;
  // Blanks alone normalise to nothing; an empty password or address is never meant.
  if (text.empty()) return;
  if (!ConfirmCorrect(p, text)) return;
  field.Assign(text);
  CommitCurrentRecord(e);
}

// A date field: taken whole (MM-DD-YY) and confirmed, or nothing happens.
// Returns the date, or an empty text when the sysop left the field or declined it.
std::string AskDate(Program& p, std::string_view prompt) {
  StatusMessage(p, prompt);
  const std::string date = ReadDateField(p);
  if (date.size() != 8) return {};
  if (!ConfirmCorrect(p, date)) return {};
  return date;
}

template <std::size_t N>
void EditDate(Editor& e, std::string_view prompt, StringField<N>& field) {
  Program& p = e.program;
  const std::string date = AskDate(p, prompt);
  if (date.empty()) return;
  field.Assign(date);
  CommitCurrentRecord(e);
}

void EditSubscriptionDate(Editor& e) {
  Program& p = e.program;
  const std::string date = AskDate(p, "Enter subscription date (01-01-80=N/A) MM-DD-YY:");
  if (date.empty()) return;
  const std::int32_t packed = PackDateTimeText(date + " 00:00");
  // The file keeps the year in seven bits from 1980, read with a sign: from 2044 on a date
  // would come back as none at all.
  if (packed < 0) {
    ShowNotice(p, std::string("Out of range (01-01-80 to 12-31-43): nothing written!") + kBell);
    return;
  }
  // The BBS reads a date at or before 01-01-80 00:00 as no subscription at all.
  p.recordBuffer.subscriptionDate = packed <= kNoSubscriptionLimit ? 0 : packed;
  CommitCurrentRecord(e);
}

void EditLastTimeOn(Editor& e) {
  Program& p = e.program;
  StatusMessage(p, "Enter last time on MM-DD-YY:");
  const std::string date = ReadDateField(p);
  if (date.size() != 8) return;
  const std::string text = date + " 00:00";
  if (!ConfirmCorrect(p, text)) return;
  p.recordBuffer.lastTimeOn.Assign(text);
  CommitCurrentRecord(e);
}

// The daily counters count only on the day of the last call.
bool OnToday(Program& p) {
  return p.recordBuffer.lastTimeOn.Text().substr(0, 8) == TodayText(p.clock);
}

// Reads keys until one of the letters, Q or Esc. Each code counts on its own, so of an
// extended key the 0 is passed over and the second code judged as a character.
// Returns the letter, or 0 for Q and Esc.
int ReadMenuLetter(Program& p, std::string_view line, std::string_view letters) {
  StatusMessage(p, line);
  for (;;) {
    const int key = UpperKey(p.console.ReadKey());
    if (key == 'Q' || key == kKeyEsc) return 0;
    if (key > 0 && key < 256 && letters.find(static_cast<char>(key)) != std::string_view::npos) {
      return key;
    }
  }
}

template <typename Field>
void ToggleAndCommit(Editor& e, Field& flag) {
  ToggleFlag(flag);
  CommitCurrentRecord(e);
}

void FlipOptionBit(Editor& e, std::uint8_t bit) {
  e.program.recordBuffer.optionFlags ^= bit;
  CommitCurrentRecord(e);
}

}  // namespace

void EditUserName(Editor& e) {
  Program& p = e.program;
  const std::optional<std::string> asked = AskFullName(p, true);
  if (!asked) return;
  const std::string& candidate = *asked;
  // TBUSERS.PTR holds the first 30 characters, so those are the name that must be new:
  // a longer candidate that matched another user only after the cut would give two users
  // one name.
  const std::string stored = candidate.substr(0, 30);
  if (stored == p.recordBuffer.userName.Text()) return;
  if (!ConfirmCorrect(p, candidate)) return;
  if (NameInUse(p, stored)) return;

  p.recordBuffer.userName.Assign(stored);
  const std::int32_t index = CurrentIndex(p);
  // The name index follows the record: same number, same name.
  if (WriteRecordAt(e, index)) WritePointerName(p, index);
  ShowRecord(e, index, false, kNoKind);
}

void EditCityState(Editor& e) { EditNormalizedText(e, "Enter city, state:", e.program.recordBuffer.cityState); }

void EditPassword(Editor& e) { EditNormalizedText(e, "Enter password:", e.program.recordBuffer.password); }

void EditPhoneNumber(Editor& e) {
  Program& p = e.program;
  StatusMessage(p, "Enter number ###-###-####:");
  const std::string number = ReadPhoneField(p);
  if (number.size() != 12) return;
  if (!ConfirmCorrect(p, number)) return;
  p.recordBuffer.phoneNumber.Assign(number);
  CommitCurrentRecord(e);
}

void EditSecurityLevel(Editor& e) {
  // Any level the BBS can hold; four typed characters always fit.
  EditNumber(e, "Enter new security level:", 4, e.program.recordBuffer.securityLevel, Range{INT16_MIN, INT16_MAX});
}

void EditFileArea(Editor& e) {
  EditNumber(e, "Enter file area:", 2, e.program.recordBuffer.lastFileArea, Range{1, 40});
}

void EditMsgConference(Editor& e) {
  EditNumber(e, "Enter message conference:", 2, e.program.recordBuffer.msgConference, Range{1, 40});
}

void EditAnsiColor(Editor& e) {
  EditNumber(e, "Enter ansi color [31..37]:", 2, e.program.recordBuffer.ansiColor, Range{31, 37});
}

void EditDisplaySize(Editor& e) {
  Program& p = e.program;
  AskDisplayNumber(p, "Enter new line length [40..144]:", p.recordBuffer.lineLength, Range{40, 144});
  AskDisplayNumber(p, "Enter new page length [10..66]:", p.recordBuffer.pageLength, Range{10, 66});
  CommitCurrentRecord(e);
}

void ToggleExpertMode(Editor& e) { ToggleAndCommit(e, e.program.recordBuffer.expertMode); }
void ToggleLockedOut(Editor& e) { ToggleAndCommit(e, e.program.recordBuffer.lockedOut); }
void ToggleDeletion(Editor& e) { ToggleAndCommit(e, e.program.recordBuffer.deleted); }
void ToggleScrollBack(Editor& e) { ToggleAndCommit(e, e.program.recordBuffer.scrollBack); }
void ToggleHotKey(Editor& e) { FlipOptionBit(e, kHotKeyBit); }
void ToggleMorePrompt(Editor& e) { FlipOptionBit(e, kMorePromptBit); }

void DatesMenu(Editor& e) {
  Program& p = e.program;
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<B>irthdate   <N>ew File Check   <O>riginal Log On   <S>ubscription Date",
                         "BNOS")) {
    case 'B': EditDate(e, "Enter birthdate MM-DD-YY:", user.birthDate); break;
    case 'N': EditDate(e, "Enter new file check date MM-DD-YY:", user.fileCheckDate); break;
    case 'O': EditDate(e, "Enter original date MM-DD-YY:", user.originalLogOn); break;
    case 'S': EditSubscriptionDate(e); break;
    default: break;
  }
}

void TimeMenu(Editor& e) {
  Program& p = e.program;
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<M>inutes Left Today  <T>otal Times On   <O>n Today  <L>ast Time On",
                         "MTOL")) {
    case 'M': EditNumber(e, "Enter time left:", 4, user.timeLeft, kFourDigitCount); break;
    case 'T': EditNumber(e, "Enter total times on:", 4, user.timesOn, kFourDigitCount); break;
    case 'O': EditNumber(e, "Enter times on today:", 4, user.timesOnToday, Range{0, 255}); break;
    case 'L': EditLastTimeOn(e); break;
    default: break;
  }
}

void UploadsMenu(Editor& e) {
  Program& p = e.program;
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<N>umber of uploads   <K> Uploaded", "NK")) {
    case 'N': EditNumber(e, "Enter number of uploads:", 4, user.uploads, kFourDigitCount); break;
    case 'K': EditNumber(e, "Enter K uploaded:", 8, user.kUploaded, kEightDigitCount); break;
    default: break;
  }
}

void DownloadsMenu(Editor& e) {
  Program& p = e.program;
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<N>umber of downloads   <K> Downloaded   <D>ownloads today   <B>ytes Today",
                         "NKDB")) {
    case 'N': EditNumber(e, "Enter number of downloads:", 4, user.downloads, kFourDigitCount); break;
    case 'K': EditNumber(e, "Enter K downloaded:", 8, user.kDownloaded, kEightDigitCount); break;
    case 'D':
      if (!OnToday(p)) {
        StatusMessage(p, user.userName.Text() + " has not used the system today!" + kBell);
        p.console.Delay(kNotOnTodayPauseMs);
        break;
      }
      EditNumber(e, "Enter downloads today:", 2, user.downloadsToday, Range{0, 99});
      break;
    case 'B':
      if (OnToday(p)) EditNumber(e, "Enter bytes downloaded today:", 8, user.bytesToday, kEightDigitCount);
      break;
    default: break;
  }
}

void RegisterFieldCommands(Editor& e) {
  auto& table = e.commands.character;
  const auto bind = [&table](char key, void (*command)(Editor&)) {
    table[static_cast<unsigned char>(key)] = [command](Editor& editor) {
      // With no user in the file, said at once, before a question whose answer would be dropped.
      if (HasRecordToChange(editor.program)) command(editor);
    };
  };
  bind('N', EditUserName);
  bind('A', EditCityState);
  bind('P', EditPassword);
  bind('#', EditPhoneNumber);
  bind('S', EditSecurityLevel);
  bind('E', EditFileArea);
  bind('M', EditMsgConference);
  bind('G', EditAnsiColor);
  bind('@', EditDisplaySize);
  bind('X', ToggleExpertMode);
  bind('L', ToggleLockedOut);
  bind('&', ToggleDeletion);
  bind('\\', ToggleScrollBack);
  bind('H', ToggleHotKey);
  bind('$', ToggleMorePrompt);
  bind('C', DatesMenu);
  bind('T', TimeMenu);
  bind('U', UploadsMenu);
  bind('D', DownloadsMenu);
}

}  // namespace tb
