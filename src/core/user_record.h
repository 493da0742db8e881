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
  std::string Text() const {
    std::size_t n = length > N ? N : length;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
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
void EncodeUserRecord(const UserRecord& record, std::uint8_t* bytes);
PointerRecord DecodePointerRecord(const std::uint8_t* bytes);
void EncodePointerRecord(const PointerRecord& record, std::uint8_t* bytes);
LastMessageRecord DecodeLastMessageRecord(const std::uint8_t* bytes);
void EncodeLastMessageRecord(const LastMessageRecord& record, std::uint8_t* bytes);

}  // namespace tb
