#pragma once
// The three record layouts of the BBS, byte for byte: TBUSERS.DAT (315, its fields where
// kUserRecordFields puts them), TBUSERS.PTR (31), TBUSERS.MSG (256). Decoded and encoded field
// by field, little-endian; every byte the program does not interpret (reserved areas, bytes
// behind a string's length) is carried through, so Encode(Decode(bytes)) == bytes for any
// bytes at all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/user_record_fields.h"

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

inline constexpr std::size_t kPointerRecordSize = 31;
inline constexpr std::size_t kLastMessageRecordSize = 256;

// One member for each field of kUserRecordFields, in its order and of its width.
struct UserRecord {
  StringField<30> userName;
  StringField<30> cityState;
  StringField<14> password;
  StringField<14> lastTimeOn;
  StringField<12> phoneNumber;
  StringField<8> birthDate;
  std::int16_t securityLevel = 0;
  std::int32_t uploads = 0;
  std::int32_t downloads = 0;
  std::int32_t kUploaded = 0;
  std::int32_t kDownloaded = 0;
  std::int16_t timesOn = 0;
  std::int16_t timeLeft = 0;
  std::int16_t msgConference = 0;
  std::int16_t lastFileArea = 0;
  std::int16_t defaultProtocol = 0;
  std::uint8_t optionFlags = 0;
  StringField<8> originalLogOn;
  std::int32_t subscriptionDate = 0;
  std::array<std::uint8_t, 108> reservedA{};
  std::uint8_t reservedB = 0;
  std::uint8_t scrollBack = 0;
  std::uint8_t expertMode = 0;
  std::uint8_t lockedOut = 0;
  std::uint8_t deleted = 0;
  std::uint8_t lineLength = 0;
  std::uint8_t pageLength = 0;
  std::uint8_t timesOnToday = 0;
  std::uint8_t reservedC = 0;
  std::uint8_t downloadsToday = 0;
  std::uint8_t ansiColor = 0;
  std::array<std::uint8_t, 2> reservedD{};
  std::int32_t bytesToday = 0;
  StringField<8> fileCheckDate;
  std::array<std::uint8_t, 25> reservedE{};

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
// The user name field alone, as DecodeUserRecord reads it (the index passes need no more).
StringField<30> DecodeUserRecordName(const std::uint8_t* bytes);
void EncodeUserRecord(const UserRecord& record, std::uint8_t* bytes);
PointerRecord DecodePointerRecord(const std::uint8_t* bytes);
void EncodePointerRecord(const PointerRecord& record, std::uint8_t* bytes);
LastMessageRecord DecodeLastMessageRecord(const std::uint8_t* bytes);
void EncodeLastMessageRecord(const LastMessageRecord& record, std::uint8_t* bytes);

}  // namespace tb
