#pragma once
// One user's entry of the sorted listing: 11 lines ended by CR LF, the text that TBUSERS.TXT
// holds and the printer gets. tb2pcb reads it back by counting lines and taking fixed columns
// (left values from column 15, right labels from column 46, right values from column 63), so
// the text is an interface.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/user_record.h"

namespace tb {

class TextOutput;
struct Program;

struct ListingEntry {
  // The printer gets the entry in these pieces, each after its own readiness test.
  static constexpr int kPieces = 19;
  static constexpr int kLines = 11;

  std::string text;  // the 11 lines, each with its CR LF
  // Where piece k (0-18) ends in text, its line end (if it has one) included.
  std::array<std::size_t, kPieces> pieceEnd{};

  std::string_view Piece(int k) const {
    const std::size_t begin = k == 0 ? 0 : pieceEnd[static_cast<std::size_t>(k) - 1];
    return std::string_view(text).substr(begin, pieceEnd[static_cast<std::size_t>(k)] - begin);
  }
};

// The bytes of a user record that its entry shows: from the start of the record up to and
// including the original log-on date.
inline constexpr std::size_t kListedRecordBytes = user_offsets::kOriginalLogOn + 9;

// The entry of listing position n (from 1) for the record at index r (from 0) of TBUSERS.DAT,
// formed from the record's bytes (kListedRecordBytes of them, fields at user_offsets). Fills
// entry, reusing its storage.
void FormatListingEntry(std::int32_t n, std::int32_t r, const std::uint8_t* listed, ListingEntry& entry);
ListingEntry FormatListingEntry(std::int32_t n, std::int32_t r, const UserRecord& user);

// Appends the entry to the listing file (fatal on a write error).
void WriteListingEntry(TextOutput& listing, std::int32_t n, std::int32_t r, const std::uint8_t* listed);

// Prints the same entry piece by piece. Before each piece the printer must be ready within 5
// seconds; when it is not, or abortFlag is set already, or the piece cannot be written,
// abortFlag is set and the rest of the entry is dropped.
void PrintListingEntry(Program& p, std::int32_t n, std::int32_t r, const std::uint8_t* listed, bool& abortFlag);

}  // namespace tb
