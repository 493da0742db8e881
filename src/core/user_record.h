#pragma once
// The three record layouts of the BBS, byte for byte: TBUSERS.DAT (315), TBUSERS.PTR (31),
// TBUSERS.MSG (256). Decoded and encoded field by field, little-endian; every byte the
// program does not interpret (reserved areas, bytes behind a string's length) is carried
// through, so Encode(Decode(bytes)) == bytes for any bytes at all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

// A string field of N characters: one length byte and N character bytes (code page 437).
template <std::size_t N>
struct StringField {
  std::uint8_t length = 0;
  std::array<std::uint8_t, N> bytes{};

  // The text; a length byte above N reads as N characters, never past the field.
  std::string Text() const { return std::string(View()); }
  // The same text in place, valid while the field is.
  std::string_view View() const {
    std::size_t n = length > N ? N : length;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), n);
  }
  // Keeps the first N characters of text; the bytes behind them stay as they were.
  void Assign(std::string_view text) {
    std::size_t n = text.size() > N ? N : text.size();
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
    length = static_cast<std::uint8_t>(n);
  }
  bool operator==(const StringField&) const = default;
};

inline constexpr std::size_t kUserRecordSize = 315;
inline constexpr std::size_t kPointerRecordSize = 31;
inline constexpr std::size_t kLastMessageRecordSize = 256;

// Bits of optionFlags.
inline constexpr std::uint8_t kHotKeyBit = 0x01;
inline constexpr std::uint8_t kMorePromptBit = 0x04;

// Packed form of 01-01-80 00:00; a subscription date at or below it (signed) means none.
inline constexpr std::int32_t kNoSubscriptionLimit = 0x00210000;

struct UserRecord {
  StringField<30> userName;                // 0
  StringField<30> cityState;               // 31
  StringField<14> password;                // 62
  StringField<14> lastTimeOn;              // 77  MM-DD-YY HH:MM
  StringField<12> phoneNumber;             // 92
  StringField<8> birthDate;                // 105
  std::int16_t securityLevel = 0;          // 114
  std::int32_t uploads = 0;                // 116
  std::int32_t downloads = 0;              // 120
  std::int32_t kUploaded = 0;              // 124
  std::int32_t kDownloaded = 0;            // 128
  std::int16_t timesOn = 0;                // 132
  std::int16_t timeLeft = 0;               // 134
  std::int16_t msgConference = 0;          // 136
  std::int16_t lastFileArea = 0;           // 138
  std::int16_t defaultProtocol = 0;        // 140
  std::uint8_t optionFlags = 0;            // 142
  StringField<8> originalLogOn;            // 143
  std::int32_t subscriptionDate = 0;       // 152 packed DOS date-time
  std::array<std::uint8_t, 108> reservedA{};  // 156
  std::uint8_t reservedB = 0;              // 264
  std::uint8_t scrollBack = 0;             // 265 boolean: any non-zero is true
  std::uint8_t expertMode = 0;             // 266
  std::uint8_t lockedOut = 0;              // 267
  std::uint8_t deleted = 0;                // 268
  std::uint8_t lineLength = 0;             // 269
  std::uint8_t pageLength = 0;             // 270
  std::uint8_t timesOnToday = 0;           // 271
  std::uint8_t reservedC = 0;              // 272
  std::uint8_t downloadsToday = 0;         // 273
  std::uint8_t ansiColor = 0;              // 274
  std::array<std::uint8_t, 2> reservedD{};    // 275
  std::int32_t bytesToday = 0;             // 277
  StringField<8> fileCheckDate;            // 281
  std::array<std::uint8_t, 25> reservedE{};   // 290

  bool operator==(const UserRecord&) const = default;
};

// Where each field of UserRecord starts in its 315 bytes: for code that looks at a few fields
// of many records right in a block read from the file, without decoding them whole.
namespace user_offsets {
inline constexpr std::size_t kUserName = 0;            // string of 30
inline constexpr std::size_t kCityState = 31;          // string of 30
inline constexpr std::size_t kPassword = 62;           // string of 14
inline constexpr std::size_t kLastTimeOn = 77;         // string of 14
inline constexpr std::size_t kPhoneNumber = 92;        // string of 12
inline constexpr std::size_t kBirthDate = 105;         // string of 8
inline constexpr std::size_t kSecurityLevel = 114;     // 16-bit
inline constexpr std::size_t kUploads = 116;           // 32-bit
inline constexpr std::size_t kDownloads = 120;         // 32-bit
inline constexpr std::size_t kKUploaded = 124;         // 32-bit
inline constexpr std::size_t kKDownloaded = 128;       // 32-bit
inline constexpr std::size_t kTimesOn = 132;           // 16-bit
inline constexpr std::size_t kTimeLeft = 134;          // 16-bit
inline constexpr std::size_t kMsgConference = 136;     // 16-bit
inline constexpr std::size_t kLastFileArea = 138;      // 16-bit
inline constexpr std::size_t kDefaultProtocol = 140;   // 16-bit
inline constexpr std::size_t kOptionFlags = 142;       // byte
inline constexpr std::size_t kOriginalLogOn = 143;     // string of 8
inline constexpr std::size_t kSubscriptionDate = 152;  // 32-bit packed date-time
inline constexpr std::size_t kReservedA = 156;         // 108 bytes
inline constexpr std::size_t kReservedB = 264;
inline constexpr std::size_t kScrollBack = 265;
inline constexpr std::size_t kExpertMode = 266;
inline constexpr std::size_t kLockedOut = 267;
inline constexpr std::size_t kDeleted = 268;
inline constexpr std::size_t kLineLength = 269;
inline constexpr std::size_t kPageLength = 270;
inline constexpr std::size_t kTimesOnToday = 271;
inline constexpr std::size_t kReservedC = 272;
inline constexpr std::size_t kDownloadsToday = 273;
inline constexpr std::size_t kAnsiColor = 274;
inline constexpr std::size_t kReservedD = 275;         // 2 bytes
inline constexpr std::size_t kBytesToday = 277;        // 32-bit
inline constexpr std::size_t kFileCheckDate = 281;     // string of 8
inline constexpr std::size_t kReservedE = 290;         // 25 bytes

// Each field ends where the next begins, and the last one at the end of the record.
static_assert(kCityState == kUserName + 31 && kPassword == kCityState + 31 &&
              kLastTimeOn == kPassword + 15 && kPhoneNumber == kLastTimeOn + 15 &&
              kBirthDate == kPhoneNumber + 13 && kSecurityLevel == kBirthDate + 9);
static_assert(kUploads == kSecurityLevel + 2 && kDownloads == kUploads + 4 &&
              kKUploaded == kDownloads + 4 && kKDownloaded == kKUploaded + 4 &&
              kTimesOn == kKDownloaded + 4 && kTimeLeft == kTimesOn + 2 &&
              kMsgConference == kTimeLeft + 2 && kLastFileArea == kMsgConference + 2 &&
              kDefaultProtocol == kLastFileArea + 2 && kOptionFlags == kDefaultProtocol + 2);
static_assert(kOriginalLogOn == kOptionFlags + 1 && kSubscriptionDate == kOriginalLogOn + 9 &&
              kReservedA == kSubscriptionDate + 4 && kReservedB == kReservedA + 108 &&
              kAnsiColor == kReservedB + 10 && kReservedD == kAnsiColor + 1 &&
              kBytesToday == kReservedD + 2 && kFileCheckDate == kBytesToday + 4 &&
              kReservedE == kFileCheckDate + 9 && kReservedE + 25 == kUserRecordSize);
static_assert(std::tuple_size_v<decltype(UserRecord::reservedA)> == kReservedB - kReservedA &&
              std::tuple_size_v<decltype(UserRecord::reservedD)> == kBytesToday - kReservedD &&
              std::tuple_size_v<decltype(UserRecord::reservedE)> == kUserRecordSize - kReservedE);
}  // namespace user_offsets

struct PointerRecord {
  StringField<30> userName;
  bool operator==(const PointerRecord&) const = default;
};

struct LastMessageRecord {
  StringField<30> userName;                      // 0
  std::array<std::int32_t, 40> lastMessage{};    // 31, entry i at 31 + 4 * (i - 1)
  std::uint8_t lastMessageFlag = 0;              // 191
  std::array<std::uint8_t, 64> reserved{};       // 192
  bool operator==(const LastMessageRecord&) const = default;
};

using UserRecordBytes = std::array<std::uint8_t, kUserRecordSize>;
using PointerRecordBytes = std::array<std::uint8_t, kPointerRecordSize>;
using LastMessageRecordBytes = std::array<std::uint8_t, kLastMessageRecordSize>;

UserRecord DecodeUserRecord(const std::uint8_t* bytes);
// The user name field alone, as DecodeUserRecord reads it (the index passes need no more).
StringField<30> DecodeUserRecordName(const std::uint8_t* bytes);
void EncodeUserRecord(const UserRecord& record, std::uint8_t* bytes);
PointerRecord DecodePointerRecord(const std::uint8_t* bytes);
void EncodePointerRecord(const PointerRecord& record, std::uint8_t* bytes);
LastMessageRecord DecodeLastMessageRecord(const std::uint8_t* bytes);
void EncodeLastMessageRecord(const LastMessageRecord& record, std::uint8_t* bytes);

}  // namespace tb
