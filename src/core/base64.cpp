/*
 * Turns bytes into padded base64 text and back. Both directions rest on one alphabet: the encoder
 * indexes it, and the decoder looks characters up in an inverse table built from it at compile
 * time. Encoding appends to what the string already holds, while decoding gives the complete bytes
 * or nothing.
 */
#include "core/base64.h"

#include <array>

namespace tb {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks a character outside the alphabet; '=' is one too, so it passes only where the decoder
// expects padding.
constexpr std::array<std::int8_t, 256> MakeValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr std::array<std::int8_t, 256> kValues = MakeValues();

}  // namespace

void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
  // Written in place: a job encodes two records for each of thousands of entries.
  const std::size_t start = out.size();
  // Rounded up to whole groups: 4 bytes take (4 + 2) / 3 * 4 = 8 characters.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* at = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *at++ = kAlphabet[v >> 18];
    *at++ = kAlphabet[(v >> 12) & 63];
    *at++ = kAlphabet[(v >> 6) & 63];
    *at++ = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  // One or two bytes remain, and absent ones count as zero bits: the single byte 77 gives "TQ==".
  const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
  *at++ = kAlphabet[v >> 18];
  *at++ = kAlphabet[(v >> 12) & 63];
  *at++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  *at = '=';
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded, by two at most: "A===" counts 2, so its second character
    // fails the lookup.
    const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      std::int8_t value = 0;
      if (k >= 4 - padding) {
        if (c != '=') return std::nullopt;
      } else {
        value = kValues[static_cast<std::uint8_t>(c)];
        if (value < 0) return std::nullopt;
      }
      v = (v << 6) | static_cast<std::uint32_t>(value);
    }
    bytes.push_back(static_cast<std::uint8_t>(v >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return bytes;
}

}  // namespace tb
