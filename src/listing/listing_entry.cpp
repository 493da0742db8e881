#include "listing/listing_entry.h"

#include "core/conversions.h"
#include "core/input.h"
#include "core/program.h"
#include "core/text_output.h"

namespace tb {

namespace {

constexpr int kPrinterTimeoutSeconds = 5;
// A left label and its value fill up to here; the right label follows.
constexpr std::size_t kLeftPairWidth = 45;
constexpr std::string_view kRuleRight = ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>";
constexpr std::string_view kRuleLeft = "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<";
static_assert(kRuleRight.size() == 37 && kRuleLeft.size() == 37);

class EntryBuilder {
 public:
  explicit EntryBuilder(ListingEntry& entry) : entry_(entry) {
    entry_.text.clear();
    piece_ = 0;
    lineStart_ = 0;
  }

  EntryBuilder& Text(std::string_view text) {
    entry_.text.append(text);
    return *this;
  }
  // Blanks up to the left pair's width; a longer pair is never cut.
  EntryBuilder& PadLeftPair() {
    const std::size_t length = entry_.text.size() - lineStart_;
    if (length < kLeftPairWidth) entry_.text.append(kLeftPairWidth - length, ' ');
    return *this;
  }
  void EndPiece() { entry_.pieceEnd[static_cast<std::size_t>(piece_++)] = entry_.text.size(); }
  void EndPieceAndLine() {
    entry_.text.append("\r\n");
    lineStart_ = entry_.text.size();
    EndPiece();
  }

 private:
  ListingEntry& entry_;
  int piece_ = 0;
  std::size_t lineStart_ = 0;
};

}  // namespace

void FormatListingEntry(std::int32_t n, std::int32_t r, const UserRecord& user, ListingEntry& entry) {
  const std::string_view originalLog = user.originalLogOn.length == 0 ? "Unknown" : user.originalLogOn.View();
  EntryBuilder b(entry);
  b.Text(kRuleRight).EndPiece();
  b.Text(kRuleLeft).EndPieceAndLine();
  b.EndPieceAndLine();
  b.Text("CALLER NO. ").Text(ZeroPadNumber(n, 4)).Text(" ... ").EndPiece();
  b.Text("RECORD NO. ").Text(NumberText(r)).EndPieceAndLine();
  b.Text("USER NAME...: ").Text(LastFirstName(user.userName.View())).PadLeftPair().EndPiece();
  b.Text("PHONE NUMBER...: ").Text(user.phoneNumber.View()).EndPieceAndLine();
  b.Text("ADDRESS.....: ").Text(user.cityState.View()).PadLeftPair().EndPiece();
  b.Text("BIRTH DATE.....: ").Text(user.birthDate.View()).EndPieceAndLine();
  b.Text("LAST CALL...: ").Text(user.lastTimeOn.View()).PadLeftPair().EndPiece();
  b.Text("ORIGINAL LOG...: ").Text(originalLog).EndPieceAndLine();
  b.Text("PASSWORD....: ").Text(user.password.View()).PadLeftPair().EndPiece();
  b.Text("TIMES CALLED...: ").Text(NumberText(user.timesOn)).EndPieceAndLine();
  b.Text("UPLOADS.....: ").Text(NumberText(user.uploads)).PadLeftPair().EndPiece();
  b.Text("K UPLOADED.....: ").Text(NumberText(user.kUploaded)).EndPieceAndLine();
  b.Text("DOWNLOADS...: ").Text(NumberText(user.downloads)).PadLeftPair().EndPiece();
  b.Text("K DOWNLOADED...: ").Text(NumberText(user.kDownloaded)).EndPieceAndLine();
  b.Text("SECURITY....: ").Text(NumberText(user.securityLevel)).EndPieceAndLine();
  b.EndPieceAndLine();
}

ListingEntry FormatListingEntry(std::int32_t n, std::int32_t r, const UserRecord& user) {
  ListingEntry entry;
  FormatListingEntry(n, r, user, entry);
  return entry;
}

void WriteListingEntry(Program& p, TextOutput& listing, std::int32_t n, std::int32_t r) {
  // One entry's storage for the whole listing: thousands of users cost no allocations.
  static thread_local ListingEntry entry;
  FormatListingEntry(n, r, p.recordBuffer, entry);
  listing.Write(entry.text);
}

void PrintListingEntry(Program& p, std::int32_t n, std::int32_t r, bool& abortFlag) {
  if (abortFlag) return;
  const ListingEntry entry = FormatListingEntry(n, r, p.recordBuffer);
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
