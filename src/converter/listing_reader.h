#pragma once
// Reads TBUSERS.TXT back, one user's entry at a time, by counting lines and taking fixed
// columns: every entry is 11 lines, the left values start in column 15 and the right ones in
// column 63. The labels are never looked at, so an input shifted by a line gives values from
// the wrong lines, as it always did. Pure: the bytes come from a function, so that any byte
// string can be fed to it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::converter {

// A line keeps at most this many characters; the rest of a longer line is passed over, so
// that a file of one endless line costs no more memory than a short one.
inline constexpr std::size_t kListingLineLimit = 255;
// A line given by ListingLines is followed by at least this many bytes that may be read (and
// mean nothing), so that a short value of it can be copied as one fixed-size piece.
inline constexpr std::size_t kReadableAfterLine = 32;

enum class LineRead { Line, End, Error };

// Lines of a byte stream. A line ends at CR LF, a lone LF or a lone CR (the listing writes
// CR LF; a copy that passed through another system may have either). A 1Ah byte ends the
// input, as it ends a DOS text file. A last line without a line end still counts. Each block
// is looked at once: 64 bytes at a time give a mask of the bytes up to 1Ah, among them CR, LF
// and 1Ah, and each line end is the next bit of it that is one of these.
class ListingLines final {
 public:
  // Fills buffer with up to n further bytes: the count, 0 at the end, or -errno.
  using Fill = std::function<std::int64_t(char* buffer, std::size_t n)>;
  explicit ListingLines(Fill fill, std::size_t blockSize = 64 * 1024);

  // The lines of a text held in memory.
  static ListingLines OfText(std::string text, std::size_t blockSize = 64 * 1024);

  // The next line without its line end, valid until the next call; End when the input has
  // no further line; Error when it could not be read (then Error() gives the errno).
  LineRead Next(std::string_view& line) {
    // The usual case, a line that ends inside the block, here; one that goes on into the next
    // block, or the end of the input, in NextAcrossBlocks.
    Scan scan = scan_;
    std::size_t begin;
    std::size_t count;
    const bool inBlock = LineInBlock(scan, Bytes(), begin, count);
    scan_ = scan;
    if (!inBlock) return NextAcrossBlocks(line);
    line = std::string_view(block_.data() + begin, std::min(kListingLineLimit, count));
    ++linesRead_;
    return LineRead::Line;
  }
  // Passes up to count lines as Next would give them; how many it passed (fewer when the
  // input ended or could not be read).
  int Skip(int count) {
    // The scan in locals, which stay in registers while line after line is passed.
    Scan scan = scan_;
    const Block block = Bytes();
    int passed = 0;
    std::size_t begin;
    std::size_t n;
    while (passed < count && LineInBlock(scan, block, begin, n)) ++passed;
    scan_ = scan;
    linesRead_ += passed;
    std::string_view line;
    for (; passed < count; ++passed) {
      if (Next(line) != LineRead::Line) break;
    }
    return passed;
  }
  int Error() const { return error_; }
  // Lines delivered so far.
  std::int64_t LinesRead() const { return linesRead_; }

 private:
  static constexpr char kEndOfFile = 0x1A;
  static constexpr std::size_t kStopWindow = 64;
  // Where the look through the block stands.
  struct Scan {
    std::size_t position = 0;  // the read position
    std::size_t base = 0;      // the block offset of the 64 bytes stops describes
    std::uint64_t stops = 0;   // bit i: a byte up to 1Ah not yet passed at base + i
  };
  // The block as the scan looks at it: its bytes, and the stops of each 64 of them, found
  // for the whole block as it is read (one pass that nothing waits on, where a look at each
  // window as the lines come to it would hold up every line that needs one).
  struct Block {
    const char* bytes;
    std::size_t length;
    const std::uint64_t* windows;  // bit i of w: bytes[64 w + i] is a byte up to 1Ah
  };
  Block Bytes() const { return Block{block_.data(), length_, windows_.data()}; }
  // The stops of the 64 bytes at scan.base, of those from the read position.
  static std::uint64_t WindowStops(const Scan& scan, const Block& block) {
    std::uint64_t stops = block.windows[scan.base / kStopWindow];
    // Not what lies before the read position: the LF of a CR LF just passed.
    if (scan.position > scan.base) stops &= ~std::uint64_t{0} << (scan.position - scan.base);
    return stops;
  }
  // Where the next CR, LF or 1Ah not yet passed stands in the block (its length when there
  // is none).
  static std::size_t NextStop(Scan& scan, const Block& block) {
    for (;;) {
      while (scan.stops == 0) {
        scan.base += kStopWindow;
        if (scan.base >= block.length) {
          scan.base = block.length;
          return block.length;
        }
        scan.stops = WindowStops(scan, block);
      }
      const std::size_t at = scan.base + static_cast<std::size_t>(__builtin_ctzll(scan.stops));
      // Bytes up to 1Ah are looked at: CR, LF and 1Ah are stops, the others ends of nothing.
      constexpr std::uint32_t kStops = (1u << '\r') | (1u << '\n') | (1u << kEndOfFile);
      if ((kStops >> static_cast<unsigned char>(block.bytes[at])) & 1) return at;
      scan.stops &= scan.stops - 1;
    }
  }
  // Moves past the CR or LF at stop, and past the LF of a CR LF when it is in the block.
  static void PassLineEnd(Scan& scan, const Block& block, std::size_t stop) {
    scan.stops &= scan.stops - 1;
    scan.position = stop + 1;
    if (block.bytes[stop] == '\r' && scan.position < block.length && block.bytes[scan.position] == '\n') {
      // Its stop is the next one in this window, or the first of the next, which is looked
      // at from the read position on.
      if (scan.position - scan.base < kStopWindow) scan.stops &= scan.stops - 1;
      ++scan.position;
    }
  }
  // Moves scan past the next line when it ends inside the block with a CR, LF or CR LF (a CR
  // at the block's end may have its LF in the next); the line's offset and length. False when
  // the line does not end so, scan then standing before its end.
  static bool LineInBlock(Scan& scan, const Block& block, std::size_t& begin, std::size_t& count) {
    if (scan.position >= block.length) return false;
    const std::size_t stop = NextStop(scan, block);
    const char end = block.bytes[stop];
    if (stop >= block.length || end == kEndOfFile || (end == '\r' && stop + 1 == block.length)) return false;
    begin = scan.position;
    count = stop - scan.position;
    PassLineEnd(scan, block, stop);
    return true;
  }
  LineRead NextAcrossBlocks(std::string_view& line);
  bool Refill();  // false at the end of the input or on an error
  Fill fill_;
  std::string block_;  // the bytes read, then room for one more 64-byte look past them
  std::vector<std::uint64_t> windows_;  // the stops of each 64 bytes of the block
  std::size_t blockSize_;
  // A line that began in the previous block: its first carryLength_ bytes.
  std::array<char, kListingLineLimit + kReadableAfterLine> carry_{};
  std::size_t carryLength_ = 0;
  Scan scan_;
  std::size_t length_ = 0;
  bool ended_ = false;
  bool skipLineFeed_ = false;  // the block ended with a CR: a LF that opens the next belongs to it
  int error_ = 0;
  std::int64_t linesRead_ = 0;
};

// The values one entry gives, each as it stands in its columns (short lines give fewer
// characters, possibly none). ReadListingEntry keeps their bytes in text; the views are valid
// until the entry is read into again, so an entry is not copied.
struct ListingEntry {
  std::string_view nameField;     // USER NAME line, columns 15-39, last name first
  std::string_view phone;         // USER NAME line, columns 63-75
  std::string_view address;       // ADDRESS line, columns 15-38
  std::string_view birthday;      // ADDRESS line, columns 63-70 (shown only)
  std::string_view password;      // PASSWORD line, columns 15-26
  std::string_view securityText;  // SECURITY line, columns 15-45
  // How many of the four value lines (USER NAME, ADDRESS, PASSWORD, SECURITY) were read.
  int valueLinesRead = 0;
  // Room for all six columns' widths, and for the last one to be copied as a fixed piece.
  std::array<char, 25 + 13 + 24 + 8 + 12 + 31 + kReadableAfterLine> text;

  ListingEntry() = default;
  ListingEntry(const ListingEntry&) = delete;
  ListingEntry& operator=(const ListingEntry&) = delete;
};

enum class EntryRead {
  Complete,    // all four value lines read
  InputEnded,  // the input ended before the entry began: the normal end of the listing
  CutShort,    // the input ended inside the entry
  ReadError,   // a line could not be read
};

// Reads the next entry. firstEntryRead is false before the first entry and set once an entry
// has been read whole; after it, the empty last line of the previous entry is passed over
// first. An entry has begun once a line of it that is not blank has been read, so blank lines
// at the end of the input (or an empty input) are the normal end.
EntryRead ReadListingEntry(ListingLines& lines, bool& firstEntryRead, ListingEntry& entry);

// Columns first to last (from 1) of line, or as many of them as the line has.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t last);

}  // namespace tb::converter
