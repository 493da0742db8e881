#include "maintenance/add_user.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/conversions.h"
#include "core/coordination_lock.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/journal_change.h"
#include "core/last_message_file.h"
#include "core/new_record.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/user_file_lock.h"
#include "core/user_record.h"
#include "editor/editor.h"
#include "editor/record_screen.h"

namespace tb {

namespace {

constexpr std::int32_t kDefaultSecurityLevel = 10;
constexpr int kRefusalPauseMs = 3000;

// A normalised, confirmed answer to an optional question; empty when skipped or declined.
std::string AskOptionalText(Program& p, std::string_view prompt) {
  const std::string typed = PromptText(p, prompt, 30);
  if (typed.empty()) return {};
  const std::string text = NormalizeName(typed).text;
  return ConfirmCorrect(p, text) ? text : std::string();
}

// A field typed whole (the routine puts the dashes in) and confirmed, or empty.
std::string Confirmed(Program& p, const std::string& typed, std::size_t length) {
  if (typed.size() != length || !ConfirmCorrect(p, typed)) return {};
  return typed;
}

// A string field holding text alone: a new user gets none of the bytes the record on the
// screen kept behind its own texts.
template <std::size_t N>
StringField<N> FreshText(const std::string& text) {
  StringField<N> field;
  field.Assign(text);
  return field;
}

}  // namespace

void AddUser(Editor& e) {
  Program& p = e.program;
  const std::optional<std::string> name = AskFullName(p, true);
  if (!name) return;
  // TBUSERS.PTR holds the first 30 characters: those are the name that must be new.
  const std::string stored = name->substr(0, 30);
  if (!ConfirmCorrect(p, *name)) return;
  if (NameInUse(p, stored)) return;

  const std::string typedPassword = PromptText(p, "Enter password:", 30);
  if (typedPassword.empty()) return;
  const std::string password = NormalizeName(typedPassword).text;
  // Blanks alone normalise to nothing: a user without a password is never meant.
  if (password.empty() || !ConfirmCorrect(p, password)) return;

  const std::string city = AskOptionalText(p, "Enter city, state:");
  StatusMessage(p, "Enter number ###-###-####:");
  const std::string phone = Confirmed(p, ReadPhoneField(p), 12);
  StatusMessage(p, "Enter birth date MM-DD-YY:");
  const std::string birthDate = Confirmed(p, ReadDateField(p), 8);
  const std::int32_t level = PromptNumber(p, "Enter new security level:", 4, kDefaultSecurityLevel);

  // No other tbusers appends or rewrites the files while this user goes into the three of them
  // (the live ones: a pack or a rebuild since the questions is taken up); one that added a
  // user meanwhile is seen, and this one goes behind it, unless that one took the name.
  const CoordinationLock coordination = CoordinationLock::Shared(p, "Add user", true);
  if (!coordination.Held()) return;
  const UserFileLock lock = UserFileLock::OnWholeFile(p, "Add user", true);
  if (!lock.Held()) return;
  p.userFile.Forget();
  if (PointerFileHolds(p, stored)) {
    SayNameInUse(p, stored);
    return;
  }

  // The record on the screen gives what no question and no default sets (the protocol and
  // the BBS's reserved bytes).
  UserRecord& user = p.recordBuffer;
  user.userName = FreshText<30>(stored);
  user.password = FreshText<14>(password);
  user.cityState = FreshText<30>(city);
  user.phoneNumber = FreshText<12>(phone);
  user.birthDate = FreshText<8>(birthDate);
  user.securityLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level & 0xFFFF));
  ApplyNewRecordDefaults(p);

  const std::int32_t newIndex = p.userFile.Count();
  UserRecordBytes added;
  EncodeUserRecord(user, added.data());
  JournalEntry entry = ChangeEntry(p, "add", newIndex, nullptr, &added);
  if (const int error = p.journal.Append(entry); error != 0) {
    // The buffer goes back to the record on the screen, so no later command writes this user.
    if (e.shownRecordIndex >= 0) ShowRecord(e, e.shownRecordIndex, false, kNoKind);
    StatusMessage(p, JournalRefusal(error) + kBell);
    p.console.Delay(kRefusalPauseMs);
    return;
  }
  p.WriteUser(newIndex);
  const std::int32_t index = p.userFile.Position() - 1;
  WritePointerName(p, index);
  FillFreshLastMessage(p, user.userName);
  LastMessageRecordBytes bytes;
  EncodeLastMessageRecord(p.lastMessageBuffer, bytes.data());
  p.lastMessageFile.Seek(index);
  p.lastMessageFile.Write(bytes.data());
  ShowRecord(e, index, false, kNoKind);
}

}  // namespace tb
