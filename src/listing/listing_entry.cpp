#include "listing/listing_entry.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/conversions.h"
#include "core/input.h"
#include "core/program.h"
#include "core/text_output.h"
#include "jobs/user_scan.h"

namespace tb {

namespace {

// A left label and its value fill up to here; the right label follows.
constexpr std::size_t kLeftPairWidth = 45;
constexpr std::string_view kRuleRight = ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>";
constexpr std::string_view kRuleLeft = "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<";
static_assert(kRuleRight.size() == 37 && kRuleLeft.size() == 37);

// Bounded by the field widths: the longest entry (numbers of 11 characters, every string at
// its width) has fewer than 600 bytes.
constexpr std::size_t kMaxEntryBytes = 1024;

// Writes the entry straight into its text, sized once for the longest entry and cut to length
// when done: an entry costs no allocation and no length checks.
class EntryBuilder {
 public:
  explicit EntryBuilder(ListingEntry& entry) : entry_(entry) {
    entry_.text.resize(kMaxEntryBytes);
    begin_ = entry_.text.data();
    out_ = begin_;
    lineStart_ = begin_;
  }
  ~EntryBuilder() { entry_.text.resize(static_cast<std::size_t>(out_ - begin_)); }
  EntryBuilder(const EntryBuilder&) = delete;
  EntryBuilder& operator=(const EntryBuilder&) = delete;

  EntryBuilder& Text(std::string_view text) {
    std::memcpy(out_, text.data(), text.size());
    out_ += text.size();
    return *this;
  }
  // A number in decimal, filled on the left with "0" to at least width digits.
  EntryBuilder& Number(std::int32_t number, std::size_t width = 0) {
    char digits[16];
    const std::size_t length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
    if (length < width) out_ = std::fill_n(out_, width - length, '0');
    return Text(std::string_view(digits, length));
  }
  // The name last name first (LastFirstName).
  EntryBuilder& LastFirst(std::string_view name) {
    const std::size_t blank = name.find(' ');
    if (blank == std::string_view::npos) return Text(", ").Text(name);
    return Text(name.substr(blank + 1)).Text(", ").Text(name.substr(0, blank));
  }
  // Blanks up to the left pair's width; a longer pair is never cut.
  EntryBuilder& PadLeftPair() {
    const std::size_t length = static_cast<std::size_t>(out_ - lineStart_);
    if (length < kLeftPairWidth) out_ = std::fill_n(out_, kLeftPairWidth - length, ' ');
    return *this;
  }
  void EndPiece() { entry_.pieceEnd[static_cast<std::size_t>(piece_++)] = static_cast<std::size_t>(out_ - begin_); }
  void EndPieceAndLine() {
    Text("\r\n");
    lineStart_ = out_;
    EndPiece();
  }

 private:
  ListingEntry& entry_;
  char* begin_;
  char* out_;
  char* lineStart_;
  int piece_ = 0;
};

}  // namespace

void FormatListingEntry(std::int32_t n, std::int32_t r, const std::uint8_t* listed, ListingEntry& entry) {
  namespace at = user_offsets;
  const auto text = [listed](std::size_t offset, std::size_t width) { return StringAt(listed, offset, width); };
  const std::string_view loggedOn = text(at::kOriginalLogOn, 8);
  const std::string_view originalLog = listed[at::kOriginalLogOn] == 0 ? "Unknown" : loggedOn;
  EntryBuilder b(entry);
  b.Text(kRuleRight).EndPiece();
  b.Text(kRuleLeft).EndPieceAndLine();
  b.EndPieceAndLine();
  b.Text("CALLER NO. ").Number(n, 4).Text(" ... ").EndPiece();
  b.Text("RECORD NO. ").Number(r).EndPieceAndLine();
  b.Text("USER NAME...: ").LastFirst(text(at::kUserName, 30)).PadLeftPair().EndPiece();
  b.Text("PHONE NUMBER...: ").Text(text(at::kPhoneNumber, 12)).EndPieceAndLine();
  b.Text("ADDRESS.....: ").Text(text(at::kCityState, 30)).PadLeftPair().EndPiece();
  b.Text("BIRTH DATE.....: ").Text(text(at::kBirthDate, 8)).EndPieceAndLine();
  b.Text("LAST CALL...: ").Text(text(at::kLastTimeOn, 14)).PadLeftPair().EndPiece();
  b.Text("ORIGINAL LOG...: ").Text(originalLog).EndPieceAndLine();
  b.Text("PASSWORD....: ").Text(text(at::kPassword, 14)).PadLeftPair().EndPiece();
  b.Text("TIMES CALLED...: ").Number(Int16At(listed, at::kTimesOn)).EndPieceAndLine();
  b.Text("UPLOADS.....: ").Number(Int32At(listed, at::kUploads)).PadLeftPair().EndPiece();
  b.Text("K UPLOADED.....: ").Number(Int32At(listed, at::kKUploaded)).EndPieceAndLine();
  b.Text("DOWNLOADS...: ").Number(Int32At(listed, at::kDownloads)).PadLeftPair().EndPiece();
  b.Text("K DOWNLOADED...: ").Number(Int32At(listed, at::kKDownloaded)).EndPieceAndLine();
  b.Text("SECURITY....: ").Number(Int16At(listed, at::kSecurityLevel)).EndPieceAndLine();
  b.EndPieceAndLine();
}

ListingEntry FormatListingEntry(std::int32_t n, std::int32_t r, const UserRecord& user) {
  UserRecordBytes bytes;
  EncodeUserRecord(user, bytes.data());
  ListingEntry entry;
  FormatListingEntry(n, r, bytes.data(), entry);
  return entry;
}

void WriteListingEntry(TextOutput& listing, std::int32_t n, std::int32_t r, const std::uint8_t* listed) {
  // One entry's storage for the whole listing: thousands of users cost no allocations.
  static thread_local ListingEntry entry;
  FormatListingEntry(n, r, listed, entry);
  listing.Write(entry.text);
}

void PrintListingEntry(Program& p, std::int32_t n, std::int32_t r, const std::uint8_t* listed, bool& abortFlag) {
  if (abortFlag) return;
  ListingEntry entry;
  FormatListingEntry(n, r, listed, entry);
  for (int k = 0; k < ListingEntry::kPieces; ++k) {
    // A printer that stops answering, or a print job that has gone, ends the listing; what
    // is on the paper stays, a line that was begun unfinished.
    if (!PrinterReady(p, kPrinterTimeoutSeconds) || !p.printer.Write(entry.Piece(k))) {
      abortFlag = true;
      return;
    }
  }
}

}  // namespace tb
