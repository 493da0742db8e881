/*
 * Turns fields of a raw user record into display text, and finds fields by name or by duplicate
 * search. UserFieldText first settles the fields with a wording of their own, then goes by the
 * field's kind, reading the record's bytes without decoding it whole.
 */
#include "core/user_record_fields.h"

#include "core/conversions.h"

namespace tb {

namespace {

const char* OnOff(bool on) { return on ? "On" : "Off"; }

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

// The comparison is signed, so a value with its top bit set also reads as N/A.
std::string SubscriptionText(std::int32_t packed) {
  // The BBS treats a date at or before 01-01-80 as none.
  if (packed <= kNoSubscriptionLimit) return "N/A";
  return FormatPackedDateTime(packed).substr(0, 8);
}

std::string OriginalLogText(std::string_view text) {
  // The size test guards text[5]. Only the dashes are checked, not the digits: "01-02-95" passes.
  if (text.size() >= 6 && text[2] == '-' && text[5] == '-') return std::string(text);
  return "Unknown";
}

}  // namespace

const UserField* FindUserField(std::string_view name) {
  for (const UserField& field : kUserRecordFields) {
    if (name == field.name) return &field;
  }
  return nullptr;
}

const char* ProtocolName(std::int16_t code) {
  switch (code) {
    case 1: return "Ascii";
    case 2: return "Xmodem Checksum";
    case 3: return "Xmodem CRC";
    case 4: return "1K-Xmodem";
    case 5: return "SEAlink Derived";
    case 10: return "Telink";
    // Code 0 lands here too, although the menu offers it.
    default: return "None";
  }
}

std::string UserFieldText(const UserField& field, const std::uint8_t* record) {
  const std::uint8_t* at = record + field.offset;
  // By offset, not address: a field may be a copy of its table entry (kUserTextFields).
  const auto is = [&](const UserField& other) { return field.offset == other.offset; };
  // These fields must be caught before the switch: lockedOut and deleted are kBoolean, which would
  // give "On" or "Off" there.
  if (is(user_field::kOriginalLogOn)) return OriginalLogText(StringAt(record, field));
  if (is(user_field::kLockedOut) || is(user_field::kDeleted)) return *at != 0 ? "Yes" : "No";
  if (is(user_field::kLineLength) || is(user_field::kPageLength)) {
    // Both bytes are read whichever field was asked for, so 80 and 24 give "80X24" for either.
    return NumberText(record[user_field::kLineLength.offset]) + "X" +
           NumberText(record[user_field::kPageLength.offset]);
  }
  switch (field.kind) {
    case FieldKind::kText: return std::string(StringAt(record, field));
    case FieldKind::kInt16: return NumberText(Int16At(record, field));
    case FieldKind::kInt32: return NumberText(Int32At(record, field));
    case FieldKind::kByte: return NumberText(*at);
    case FieldKind::kBoolean: return OnOff(*at != 0);
    case FieldKind::kOptionBits:
      // A flags byte of 0x04 gives "Off, On".
      return std::string(OnOff((*at & kHotKeyBit) != 0)) + ", " + OnOff((*at & kMorePromptBit) != 0);
    case FieldKind::kPackedDateTime: return SubscriptionText(Int32At(record, field));
    case FieldKind::kProtocol: return ProtocolName(Int16At(record, field));
    case FieldKind::kReserved: return HexBytes(at, field.width);
  }
  // Every enumerator returns above; this serves a value outside them.
  return {};
}

const UserField& DuplicateKeyField(DuplicateKind kind) {
  switch (kind) {
    case kBirthDateKind: return user_field::kBirthDate;
    case kPhoneKind: return user_field::kPhoneNumber;
    default: return user_field::kPassword;
  }
}

}  // namespace tb
