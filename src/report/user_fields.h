#pragma once
// What the check and the export know of the user record's fields beyond their layout: the
// string fields by name, and the protocol codes the editor offers.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/user_record.h"

namespace tb {

struct FieldOfText {
  const char* name;
  std::size_t offset;  // of the length byte
  std::uint8_t width;
};

// Every string field of a user record, in record order (userName first).
inline constexpr std::array<FieldOfText, 8> kTextFields = {{
    {"userName", user_offsets::kUserName, 30},
    {"cityState", user_offsets::kCityState, 30},
    {"password", user_offsets::kPassword, 14},
    {"lastTimeOn", user_offsets::kLastTimeOn, 14},
    {"phoneNumber", user_offsets::kPhoneNumber, 12},
    {"birthDate", user_offsets::kBirthDate, 8},
    {"originalLogOn", user_offsets::kOriginalLogOn, 8},
    {"fileCheckDate", user_offsets::kFileCheckDate, 8},
}};

// The protocol codes of the protocol menu, as a text for messages.
inline constexpr const char* kProtocolCodesText = "0, 1, 2, 3, 4, 5, 10";

// A protocol code the protocol menu offers.
inline bool IsMenuProtocol(std::int16_t code) { return (code >= 0 && code <= 5) || code == 10; }

// The name of a protocol code the menu offers ("None" for 0); nullptr for any other code.
const char* ProtocolNameOf(std::int16_t code);

}  // namespace tb
