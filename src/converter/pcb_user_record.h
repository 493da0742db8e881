#pragma once
// One record of the PCBoard users file, 400 bytes with no separator, and how a listed user
// becomes one. Every converted user gets the same fixed values for what the listing does not
// carry (the dates, the defaults and the counters of a new PCBoard user).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "converter/listing_reader.h"

namespace tb::converter {

inline constexpr std::size_t kPcbUserRecordSize = 400;

// Where a text of the record stands and how wide it is.
struct PcbTextField {
  std::size_t offset;
  std::size_t width;
};
inline constexpr PcbTextField kPcbUserName{0, 25};
inline constexpr PcbTextField kPcbCityState{25, 24};
inline constexpr PcbTextField kPcbPassword{49, 12};
inline constexpr PcbTextField kPcbDataPhone{61, 13};
inline constexpr PcbTextField kPcbVoicePhone{74, 13};
inline constexpr std::size_t kPcbSecurityLevelOffset = 107;

// The texts are views of the converted user's values, valid while those are.
struct PcbUserRecord {
  std::string_view userName;             //   0, 25: first name first
  std::string_view cityState;            //  25, 24
  std::string_view password;             //  49, 12
  std::string_view dataPhone;            //  61, 13
  std::string_view voicePhone;           //  74, 13: the same phone again
  std::string_view lastDateOn = "910801";  //  87,  6: YYMMDD
  std::string_view lastTimeOn = "00:00";   //  93,  5
  char expertMode = 'N';                 //  98
  char protocol = 'Z';                   //  99
  std::uint8_t flags = 1;                // 100
  std::string_view lastDirectoryDate = "910801";  // 101, 6
  std::uint8_t securityLevel = 0;        // 107
  std::uint16_t timesOn = 0;             // 108, 2
  std::uint8_t pageLength = 23;          // 110
  std::array<std::uint8_t, 12> counters{};  // 111, 12: zeros
  std::string_view comments;             // 123, 60: filled with blanks
  std::uint16_t elapsedTime = 0;         // 183, 2
  std::string_view expirationDate = "000000";  // 185, 6
  std::uint8_t expiredSecurity = 0;      // 191
  std::uint8_t lastConference = 0;       // 192
  // 193, 3 x 5: the byte 1 and four zeros each
  std::array<std::array<std::uint8_t, 5>, 3> conferenceFlags{{{1, 0, 0, 0, 0},
                                                              {1, 0, 0, 0, 0},
                                                              {1, 0, 0, 0, 0}}};
  std::array<std::uint8_t, 16> messagePointers{};  // 208, 16: zeros
  char deleteFlag = 'N';                 // 224
  std::array<std::uint8_t, 160> lastMessageRead{};  // 225, 160: zeros
  std::uint8_t recordVersion = 5;        // 385
  std::array<std::uint8_t, 14> reserved{};  // 386, 14: zeros
};

// The 400 bytes of a record, field by field; texts are cut or filled with blanks to their
// widths.
std::array<std::uint8_t, kPcbUserRecordSize> EncodePcbUserRecord(const PcbUserRecord& record);
// The same into out, which has room for kPcbUserRecordSize bytes.
void EncodePcbUserRecord(const PcbUserRecord& record, std::uint8_t* out);

// The text without the blanks at its start and end (empty for blanks alone).
std::string_view TrimBlanks(std::string_view text);

// The name first name first, from the listing's last-name-first name field: the trailing
// blanks dropped, then split at the last comma (the character after it, the blank the listing
// writes there, skipped; leading blanks of the first name dropped): SMITH, JOHN gives
// JOHN SMITH, ", SYSOP" gives "SYSOP ". A field without a comma (a last name that fills all
// its columns) is the name itself, trimmed.
std::string PcbUserName(std::string_view nameField);
// The same into room, which has space for nameField.size() + 1 characters; a view of it there.
std::string_view PcbUserNameIn(std::string_view nameField, char* room);

// The PCBoard level of a listed security text: its decimal value (with a sign and a fraction
// if it has them; an empty or non-numeric text is 0), 999 as 110 and 50 as 100, rounded; no
// value when that lies outside 0 to 255.
std::optional<std::uint8_t> ConvertedSecurityLevel(std::string_view securityText);

// The record for a listed user with its name (PcbUserName of the entry's name field) and the
// converted level; it views the entry and the name.
PcbUserRecord MakePcbUserRecord(const ListingEntry& entry, std::string_view name, std::uint8_t securityLevel);

// The bytes of EncodePcbUserRecord(MakePcbUserRecord(entry, name, securityLevel)) into out,
// made from the bytes every converted user shares, with only the user's own values written.
void EncodeListedUser(const ListingEntry& entry, std::string_view name, std::uint8_t securityLevel,
                      std::uint8_t* out);

}  // namespace tb::converter
