#pragma once
// Base64 (RFC 4648, with padding): how the journal keeps a record's bytes inside a line of text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes);
// The bytes of a padded base64 text; nothing when it holds anything else.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace tb
