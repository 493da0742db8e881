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
void EditNumber(Program& p, std::string_view prompt, int maximum, Field& field, Range range) {
  const std::int32_t current = field;
  const std::int32_t value = PromptNumber(p, prompt, maximum, current);
  if (value == current) return;
  if (value < range.low || value > range.high) {
    RefuseOutOfRange(p, range);
    return;
  }
  field = static_cast<Field>(value);
  CommitCurrentRecord(p);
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
void EditNormalizedText(Program& p, std::string_view prompt, StringField<N>& field) {
  const std::string typed = PromptText(p, prompt, 30);
  const std::string text = NormalizeName(typed).text;
  // Blanks alone normalise to nothing; an empty password or address is never meant.
  if (text.empty()) return;
  if (!ConfirmCorrect(p, text)) return;
  field.Assign(text);
  CommitCurrentRecord(p);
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
void EditDate(Program& p, std::string_view prompt, StringField<N>& field) {
  const std::string date = AskDate(p, prompt);
  if (date.empty()) return;
  field.Assign(date);
  CommitCurrentRecord(p);
}

void EditSubscriptionDate(Program& p) {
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
  CommitCurrentRecord(p);
}

void EditLastTimeOn(Program& p) {
  StatusMessage(p, "Enter last time on MM-DD-YY:");
  const std::string date = ReadDateField(p);
  if (date.size() != 8) return;
  const std::string text = date + " 00:00";
  if (!ConfirmCorrect(p, text)) return;
  p.recordBuffer.lastTimeOn.Assign(text);
  CommitCurrentRecord(p);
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
void ToggleAndCommit(Program& p, Field& flag) {
  ToggleFlag(flag);
  CommitCurrentRecord(p);
}

void FlipOptionBit(Program& p, std::uint8_t bit) {
  p.recordBuffer.optionFlags ^= bit;
  CommitCurrentRecord(p);
}

}  // namespace

void EditUserName(Program& p) {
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
  if (WriteRecordAt(p, index)) WritePointerName(p, index);
  ShowRecord(p, index, false, kNoKind);
}

void EditCityState(Program& p) { EditNormalizedText(p, "Enter city, state:", p.recordBuffer.cityState); }

void EditPassword(Program& p) { EditNormalizedText(p, "Enter password:", p.recordBuffer.password); }

void EditPhoneNumber(Program& p) {
  StatusMessage(p, "Enter number ###-###-####:");
  const std::string number = ReadPhoneField(p);
  if (number.size() != 12) return;
  if (!ConfirmCorrect(p, number)) return;
  p.recordBuffer.phoneNumber.Assign(number);
  CommitCurrentRecord(p);
}

void EditSecurityLevel(Program& p) {
  // Any level the BBS can hold; four typed characters always fit.
  EditNumber(p, "Enter new security level:", 4, p.recordBuffer.securityLevel, Range{INT16_MIN, INT16_MAX});
}

void EditFileArea(Program& p) { EditNumber(p, "Enter file area:", 2, p.recordBuffer.lastFileArea, Range{1, 40}); }

void EditMsgConference(Program& p) {
  EditNumber(p, "Enter message conference:", 2, p.recordBuffer.msgConference, Range{1, 40});
}

void EditAnsiColor(Program& p) {
  EditNumber(p, "Enter ansi color [31..37]:", 2, p.recordBuffer.ansiColor, Range{31, 37});
}

void EditDisplaySize(Program& p) {
  AskDisplayNumber(p, "Enter new line length [40..144]:", p.recordBuffer.lineLength, Range{40, 144});
  AskDisplayNumber(p, "Enter new page length [10..66]:", p.recordBuffer.pageLength, Range{10, 66});
  CommitCurrentRecord(p);
}

void ToggleExpertMode(Program& p) { ToggleAndCommit(p, p.recordBuffer.expertMode); }
void ToggleLockedOut(Program& p) { ToggleAndCommit(p, p.recordBuffer.lockedOut); }
void ToggleDeletion(Program& p) { ToggleAndCommit(p, p.recordBuffer.deleted); }
void ToggleScrollBack(Program& p) { ToggleAndCommit(p, p.recordBuffer.scrollBack); }
void ToggleHotKey(Program& p) { FlipOptionBit(p, kHotKeyBit); }
void ToggleMorePrompt(Program& p) { FlipOptionBit(p, kMorePromptBit); }

void DatesMenu(Program& p) {
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<B>irthdate   <N>ew File Check   <O>riginal Log On   <S>ubscription Date",
                         "BNOS")) {
    case 'B': EditDate(p, "Enter birthdate MM-DD-YY:", user.birthDate); break;
    case 'N': EditDate(p, "Enter new file check date MM-DD-YY:", user.fileCheckDate); break;
    case 'O': EditDate(p, "Enter original date MM-DD-YY:", user.originalLogOn); break;
    case 'S': EditSubscriptionDate(p); break;
    default: break;
  }
}

void TimeMenu(Program& p) {
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<M>inutes Left Today  <T>otal Times On   <O>n Today  <L>ast Time On",
                         "MTOL")) {
    case 'M': EditNumber(p, "Enter time left:", 4, user.timeLeft, kFourDigitCount); break;
    case 'T': EditNumber(p, "Enter total times on:", 4, user.timesOn, kFourDigitCount); break;
    case 'O': EditNumber(p, "Enter times on today:", 4, user.timesOnToday, Range{0, 255}); break;
    case 'L': EditLastTimeOn(p); break;
    default: break;
  }
}

void UploadsMenu(Program& p) {
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<N>umber of uploads   <K> Uploaded", "NK")) {
    case 'N': EditNumber(p, "Enter number of uploads:", 4, user.uploads, kFourDigitCount); break;
    case 'K': EditNumber(p, "Enter K uploaded:", 8, user.kUploaded, kEightDigitCount); break;
    default: break;
  }
}

void DownloadsMenu(Program& p) {
  UserRecord& user = p.recordBuffer;
  switch (ReadMenuLetter(p, "<N>umber of downloads   <K> Downloaded   <D>ownloads today   <B>ytes Today",
                         "NKDB")) {
    case 'N': EditNumber(p, "Enter number of downloads:", 4, user.downloads, kFourDigitCount); break;
    case 'K': EditNumber(p, "Enter K downloaded:", 8, user.kDownloaded, kEightDigitCount); break;
    case 'D':
      if (!OnToday(p)) {
        StatusMessage(p, user.userName.Text() + " has not used the system today!" + kBell);
        p.console.Delay(kNotOnTodayPauseMs);
        break;
      }
      EditNumber(p, "Enter downloads today:", 2, user.downloadsToday, Range{0, 99});
      break;
    case 'B':
      if (OnToday(p)) EditNumber(p, "Enter bytes downloaded today:", 8, user.bytesToday, kEightDigitCount);
      break;
    default: break;
  }
}

void RegisterFieldCommands(Program& p) {
  auto& table = p.commands.character;
  const auto bind = [&table](char key, void (*command)(Program&)) {
    table[static_cast<unsigned char>(key)] = [command](Program& p) {
      // With no user in the file, said at once, before a question whose answer would be dropped.
      if (HasRecordToChange(p)) command(p);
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
