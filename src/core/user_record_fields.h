#pragma once
// The layout of a TBUSERS.DAT record, written down once: every field's name, the label the
// record screen gives it, where it lies, how wide it is, what it holds and how the three-way
// merge takes it. Decoding, encoding, the merge, the check, the export, the duplicate search
// and the jobs' passes all read the record through this table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tb {

inline constexpr std::size_t kUserRecordSize = 315;

// What a field's bytes hold.
enum class FieldKind {
  kText,            // a length byte and width - 1 characters (code page 437)
  kInt16,           // little-endian, signed
  kInt32,           // little-endian, signed
  kByte,            // a number 0-255
  kBoolean,         // a byte: any non-zero is true
  kOptionBits,      // a byte of flags (kHotKeyBit, kMorePromptBit)
  kPackedDateTime,  // 32-bit packed DOS date and time
  kProtocol,        // 16-bit protocol code (ProtocolName)
  kReserved,        // bytes the program does not interpret
};

enum class MergeUnit {
  Whole,  // a number or a string with its length byte: one value, taken whole from one side
  Bits,   // a byte of flags: each bit on its own
  Bytes,  // bytes the program does not interpret: each byte on its own
};

struct UserField {
  const char* name;   // as the export and the check name it (camelCase)
  const char* label;  // as the record screen labels it, without the colon; nullptr: not shown
  std::size_t offset;
  std::size_t width;  // in bytes, a text's length byte included
  FieldKind kind;
  MergeUnit unit;
};

// Every field of the record, in record order; together they cover its 315 bytes.
inline constexpr std::array<UserField, 35> kUserRecordFields = {{
    {"userName", "User Name", 0, 31, FieldKind::kText, MergeUnit::Whole},
    {"cityState", "City, State", 31, 31, FieldKind::kText, MergeUnit::Whole},
    {"password", "Password", 62, 15, FieldKind::kText, MergeUnit::Whole},
    {"lastTimeOn", "Last Time On", 77, 15, FieldKind::kText, MergeUnit::Whole},
    {"phoneNumber", "Phone Number", 92, 13, FieldKind::kText, MergeUnit::Whole},
    {"birthDate", "Birth Date", 105, 9, FieldKind::kText, MergeUnit::Whole},
    {"securityLevel", "Security Level", 114, 2, FieldKind::kInt16, MergeUnit::Whole},
    {"uploads", "Uploads", 116, 4, FieldKind::kInt32, MergeUnit::Whole},
    {"downloads", "Downloads", 120, 4, FieldKind::kInt32, MergeUnit::Whole},
    {"kUploaded", "K Uploaded", 124, 4, FieldKind::kInt32, MergeUnit::Whole},
    {"kDownloaded", "K Downloaded", 128, 4, FieldKind::kInt32, MergeUnit::Whole},
    {"timesOn", "Times On", 132, 2, FieldKind::kInt16, MergeUnit::Whole},
    {"timeLeft", "Time Left", 134, 2, FieldKind::kInt16, MergeUnit::Whole},
    {"msgConference", "Msg Conference", 136, 2, FieldKind::kInt16, MergeUnit::Whole},
    {"lastFileArea", "Last File Area", 138, 2, FieldKind::kInt16, MergeUnit::Whole},
    {"defaultProtocol", "Protocol", 140, 2, FieldKind::kProtocol, MergeUnit::Whole},
    {"optionFlags", "Hot Key, More Prompt", 142, 1, FieldKind::kOptionBits, MergeUnit::Bits},
    {"originalLogOn", "Original Log", 143, 9, FieldKind::kText, MergeUnit::Whole},
    {"subscriptionDate", "Subscription Date", 152, 4, FieldKind::kPackedDateTime, MergeUnit::Whole},
    {"reservedA", nullptr, 156, 108, FieldKind::kReserved, MergeUnit::Bytes},
    {"reservedB", nullptr, 264, 1, FieldKind::kReserved, MergeUnit::Bytes},
    {"scrollBack", "Scroll Back", 265, 1, FieldKind::kBoolean, MergeUnit::Whole},
    {"expertMode", "Expert Mode", 266, 1, FieldKind::kBoolean, MergeUnit::Whole},
    {"lockedOut", "Locked Out", 267, 1, FieldKind::kBoolean, MergeUnit::Whole},
    {"deleted", "Deletion", 268, 1, FieldKind::kBoolean, MergeUnit::Whole},
    {"lineLength", "Display Size", 269, 1, FieldKind::kByte, MergeUnit::Whole},
    {"pageLength", "Display Size", 270, 1, FieldKind::kByte, MergeUnit::Whole},
    {"timesOnToday", "On Today", 271, 1, FieldKind::kByte, MergeUnit::Whole},
    {"reservedC", nullptr, 272, 1, FieldKind::kReserved, MergeUnit::Bytes},
    {"downloadsToday", "DLs Today", 273, 1, FieldKind::kByte, MergeUnit::Whole},
    {"ansiColor", "Ansi Color", 274, 1, FieldKind::kByte, MergeUnit::Whole},
    {"reservedD", nullptr, 275, 2, FieldKind::kReserved, MergeUnit::Bytes},
    {"bytesToday", "Bytes Today", 277, 4, FieldKind::kInt32, MergeUnit::Whole},
    {"fileCheckDate", "File Check", 281, 9, FieldKind::kText, MergeUnit::Whole},
    {"reservedE", nullptr, 290, 25, FieldKind::kReserved, MergeUnit::Bytes},
}};

namespace field_detail {

constexpr bool SameName(const char* a, std::string_view b) { return std::string_view(a) == b; }

// The fields lie in order, each where the one before ends, up to the record's end, and each
// kind has its width.
constexpr bool CoversRecordInOrder() {
  std::size_t at = 0;
  for (const UserField& field : kUserRecordFields) {
    if (field.offset != at || field.width == 0) return false;
    switch (field.kind) {
      case FieldKind::kInt16:
      case FieldKind::kProtocol:
        if (field.width != 2) return false;
        break;
      case FieldKind::kInt32:
      case FieldKind::kPackedDateTime:
        if (field.width != 4) return false;
        break;
      case FieldKind::kByte:
      case FieldKind::kBoolean:
      case FieldKind::kOptionBits:
        if (field.width != 1) return false;
        break;
      case FieldKind::kText:
        if (field.width < 2 || field.width > 256) return false;
        break;
      case FieldKind::kReserved:
        break;
    }
    at += field.width;
  }
  return at == kUserRecordSize;
}
static_assert(CoversRecordInOrder());

// A name is a compile-time error when no field has it.
consteval const UserField& Named(std::string_view name) {
  for (const UserField& field : kUserRecordFields) {
    if (SameName(field.name, name)) return field;
  }
  throw "no user record field of that name";
}

}  // namespace field_detail

// The fields by name, for code that works on a few of them.
namespace user_field {
inline constexpr const UserField& kUserName = field_detail::Named("userName");
inline constexpr const UserField& kCityState = field_detail::Named("cityState");
inline constexpr const UserField& kPassword = field_detail::Named("password");
inline constexpr const UserField& kLastTimeOn = field_detail::Named("lastTimeOn");
inline constexpr const UserField& kPhoneNumber = field_detail::Named("phoneNumber");
inline constexpr const UserField& kBirthDate = field_detail::Named("birthDate");
inline constexpr const UserField& kSecurityLevel = field_detail::Named("securityLevel");
inline constexpr const UserField& kUploads = field_detail::Named("uploads");
inline constexpr const UserField& kDownloads = field_detail::Named("downloads");
inline constexpr const UserField& kKUploaded = field_detail::Named("kUploaded");
inline constexpr const UserField& kKDownloaded = field_detail::Named("kDownloaded");
inline constexpr const UserField& kTimesOn = field_detail::Named("timesOn");
inline constexpr const UserField& kTimeLeft = field_detail::Named("timeLeft");
inline constexpr const UserField& kMsgConference = field_detail::Named("msgConference");
inline constexpr const UserField& kLastFileArea = field_detail::Named("lastFileArea");
inline constexpr const UserField& kDefaultProtocol = field_detail::Named("defaultProtocol");
inline constexpr const UserField& kOptionFlags = field_detail::Named("optionFlags");
inline constexpr const UserField& kOriginalLogOn = field_detail::Named("originalLogOn");
inline constexpr const UserField& kSubscriptionDate = field_detail::Named("subscriptionDate");
inline constexpr const UserField& kReservedA = field_detail::Named("reservedA");
inline constexpr const UserField& kReservedB = field_detail::Named("reservedB");
inline constexpr const UserField& kScrollBack = field_detail::Named("scrollBack");
inline constexpr const UserField& kExpertMode = field_detail::Named("expertMode");
inline constexpr const UserField& kLockedOut = field_detail::Named("lockedOut");
inline constexpr const UserField& kDeleted = field_detail::Named("deleted");
inline constexpr const UserField& kLineLength = field_detail::Named("lineLength");
inline constexpr const UserField& kPageLength = field_detail::Named("pageLength");
inline constexpr const UserField& kTimesOnToday = field_detail::Named("timesOnToday");
inline constexpr const UserField& kReservedC = field_detail::Named("reservedC");
inline constexpr const UserField& kDownloadsToday = field_detail::Named("downloadsToday");
inline constexpr const UserField& kAnsiColor = field_detail::Named("ansiColor");
inline constexpr const UserField& kReservedD = field_detail::Named("reservedD");
inline constexpr const UserField& kBytesToday = field_detail::Named("bytesToday");
inline constexpr const UserField& kFileCheckDate = field_detail::Named("fileCheckDate");
inline constexpr const UserField& kReservedE = field_detail::Named("reservedE");
}  // namespace user_field

// Where each field starts in its 315 bytes: for code that looks at a few fields of many
// records right in a block read from the file, without decoding them whole.
namespace user_offsets {
inline constexpr std::size_t kUserName = user_field::kUserName.offset;
inline constexpr std::size_t kCityState = user_field::kCityState.offset;
inline constexpr std::size_t kPassword = user_field::kPassword.offset;
inline constexpr std::size_t kLastTimeOn = user_field::kLastTimeOn.offset;
inline constexpr std::size_t kPhoneNumber = user_field::kPhoneNumber.offset;
inline constexpr std::size_t kBirthDate = user_field::kBirthDate.offset;
inline constexpr std::size_t kSecurityLevel = user_field::kSecurityLevel.offset;
inline constexpr std::size_t kUploads = user_field::kUploads.offset;
inline constexpr std::size_t kDownloads = user_field::kDownloads.offset;
inline constexpr std::size_t kKUploaded = user_field::kKUploaded.offset;
inline constexpr std::size_t kKDownloaded = user_field::kKDownloaded.offset;
inline constexpr std::size_t kTimesOn = user_field::kTimesOn.offset;
inline constexpr std::size_t kTimeLeft = user_field::kTimeLeft.offset;
inline constexpr std::size_t kMsgConference = user_field::kMsgConference.offset;
inline constexpr std::size_t kLastFileArea = user_field::kLastFileArea.offset;
inline constexpr std::size_t kDefaultProtocol = user_field::kDefaultProtocol.offset;
inline constexpr std::size_t kOptionFlags = user_field::kOptionFlags.offset;
inline constexpr std::size_t kOriginalLogOn = user_field::kOriginalLogOn.offset;
inline constexpr std::size_t kSubscriptionDate = user_field::kSubscriptionDate.offset;
inline constexpr std::size_t kReservedA = user_field::kReservedA.offset;
inline constexpr std::size_t kReservedB = user_field::kReservedB.offset;
inline constexpr std::size_t kScrollBack = user_field::kScrollBack.offset;
inline constexpr std::size_t kExpertMode = user_field::kExpertMode.offset;
inline constexpr std::size_t kLockedOut = user_field::kLockedOut.offset;
inline constexpr std::size_t kDeleted = user_field::kDeleted.offset;
inline constexpr std::size_t kLineLength = user_field::kLineLength.offset;
inline constexpr std::size_t kPageLength = user_field::kPageLength.offset;
inline constexpr std::size_t kTimesOnToday = user_field::kTimesOnToday.offset;
inline constexpr std::size_t kReservedC = user_field::kReservedC.offset;
inline constexpr std::size_t kDownloadsToday = user_field::kDownloadsToday.offset;
inline constexpr std::size_t kAnsiColor = user_field::kAnsiColor.offset;
inline constexpr std::size_t kReservedD = user_field::kReservedD.offset;
inline constexpr std::size_t kBytesToday = user_field::kBytesToday.offset;
inline constexpr std::size_t kFileCheckDate = user_field::kFileCheckDate.offset;
inline constexpr std::size_t kReservedE = user_field::kReservedE.offset;
}  // namespace user_offsets

// The text fields of the record, in record order (userName first).
inline constexpr std::size_t kUserTextFieldCount = [] {
  std::size_t n = 0;
  for (const UserField& field : kUserRecordFields) n += field.kind == FieldKind::kText ? 1 : 0;
  return n;
}();
inline constexpr std::array<UserField, kUserTextFieldCount> kUserTextFields = [] {
  std::array<UserField, kUserTextFieldCount> fields{};
  std::size_t n = 0;
  for (const UserField& field : kUserRecordFields) {
    if (field.kind == FieldKind::kText) fields[n++] = field;
  }
  return fields;
}();

// The characters a text field holds at most (its width without the length byte).
constexpr std::size_t TextWidth(const UserField& field) { return field.width - 1; }

// The field of that name; nullptr when the record has none.
const UserField* FindUserField(std::string_view name);

// Bits of optionFlags.
inline constexpr std::uint8_t kHotKeyBit = 0x01;
inline constexpr std::uint8_t kMorePromptBit = 0x04;

// Packed form of 01-01-80 00:00; a subscription date at or below it (signed) means none.
inline constexpr std::int32_t kNoSubscriptionLimit = 0x00210000;

// Readers of single fields right in a record's bytes (little-endian, as the BBS, an x86
// program, stores them).
inline std::int16_t Int16At(const std::uint8_t* record, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8)));
}

inline std::int32_t Int32At(const std::uint8_t* record, std::size_t offset) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(record[offset]) |
                                   (static_cast<std::uint32_t>(record[offset + 1]) << 8) |
                                   (static_cast<std::uint32_t>(record[offset + 2]) << 16) |
                                   (static_cast<std::uint32_t>(record[offset + 3]) << 24));
}

// A string field's text; a length byte above the width reads as the full width.
inline std::string_view StringAt(const std::uint8_t* record, std::size_t offset, std::size_t width) {
  const std::size_t length = record[offset] > width ? width : record[offset];
  return std::string_view(reinterpret_cast<const char*>(record + offset + 1), length);
}

// The same readers by field: a field of another kind is read by its width as the reader's.
inline std::string_view StringAt(const std::uint8_t* record, const UserField& field) {
  return StringAt(record, field.offset, TextWidth(field));
}
inline std::int16_t Int16At(const std::uint8_t* record, const UserField& field) {
  return Int16At(record, field.offset);
}
inline std::int32_t Int32At(const std::uint8_t* record, const UserField& field) {
  return Int32At(record, field.offset);
}

// Name shown for a stored protocol code ("None" for any code the menu does not offer).
const char* ProtocolName(std::int16_t code);

// A protocol code the protocol menu offers.
inline bool IsMenuProtocol(std::int16_t code) { return (code >= 0 && code <= 5) || code == 10; }

// The protocol codes of the protocol menu, as a text for messages.
inline constexpr const char* kProtocolCodesText = "0, 1, 2, 3, 4, 5, 10";

// The field's value in a record's bytes (kUserRecordSize of them) as the record screen shows
// it: a text as stored, numbers in decimal, the protocol by name, the subscription date as
// MM-DD-YY or "N/A", "Unknown" for an original log-on that is no date, "On"/"Off" for scroll
// back and expert mode, "Yes"/"No" for locked out and deletion, the option bits as "On, Off"
// (hot key, more prompt), the display size as "80X24" for both of its bytes, a reserved area
// as hex bytes. The daily counters are given as stored (the screen shows 0 on another day).
std::string UserFieldText(const UserField& field, const std::uint8_t* record);

// DuplicateKind: the field a duplicate search compares, and that a highlighted record screen
// makes blink.
enum DuplicateKind : int { kNoKind = 0, kPasswordKind = 1, kBirthDateKind = 2, kPhoneKind = 3 };

// The field a DuplicateKind compares (the password for kNoKind and any other value).
const UserField& DuplicateKeyField(DuplicateKind kind);

}  // namespace tb
