#include "converter/listing_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tb::converter {

namespace {

constexpr char kEndOfFile = 0x1A;

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

ListingLines::ListingLines(Fill fill, std::size_t blockSize)
    : fill_(std::move(fill)), block_(std::max<std::size_t>(blockSize, 1), '\0') {}

ListingLines ListingLines::OfText(std::string text, std::size_t blockSize) {
  auto held = std::make_shared<std::string>(std::move(text));
  auto offset = std::make_shared<std::size_t>(0);
  return ListingLines(
      [held, offset](char* buffer, std::size_t n) -> std::int64_t {
        const std::size_t count = std::min(n, held->size() - *offset);
        std::copy_n(held->data() + *offset, count, buffer);
        *offset += count;
        return static_cast<std::int64_t>(count);
      },
      blockSize);
}

bool ListingLines::Refill() {
  if (ended_) return false;
  const std::int64_t got = fill_(block_.data(), block_.size());
  if (got <= 0) {
    ended_ = true;
    if (got < 0) error_ = static_cast<int>(-got);
    return false;
  }
  position_ = 0;
  length_ = static_cast<std::size_t>(got);
  nextLineFeed_ = nextEndOfFile_ = kUnknown;
  return true;
}

// Where the next c stands in the block from the read position on (the block's length when
// there is none). The answer stays good until the read position passes it, so each byte of a
// block is searched for each character once, whatever the lines look like.
std::size_t ListingLines::NextOf(char c, std::size_t& known) {
  if (known == kUnknown || known < position_) {
    const void* at = std::memchr(block_.data() + position_, c, length_ - position_);
    known = at == nullptr ? length_ : static_cast<std::size_t>(static_cast<const char*>(at) - block_.data());
  }
  return known;
}

LineRead ListingLines::Next(std::string_view& line) {
  carry_.clear();
  bool carried = false;  // a part of the line was in the previous block
  auto keep = [this](const char* begin, std::size_t count) {
    if (carry_.size() < kListingLineLimit) {
      carry_.append(begin, std::min(kListingLineLimit - carry_.size(), count));
    }
  };
  for (;;) {
    if (position_ == length_ && !Refill()) break;
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (block_[position_] == '\n') {
        ++position_;
        continue;
      }
    }
    // The line ends at the first CR, LF or 1Ah: LF and 1Ah come from the searches of the whole
    // block, CR from a search up to them (it stands right before the LF in a listing).
    std::size_t stop = std::min(NextOf('\n', nextLineFeed_), NextOf(kEndOfFile, nextEndOfFile_));
    const char* begin = block_.data() + position_;
    if (const void* cr = std::memchr(begin, '\r', stop - position_)) {
      stop = static_cast<std::size_t>(static_cast<const char*>(cr) - block_.data());
    }
    const std::size_t count = stop - position_;
    position_ = stop;
    if (stop == length_) {
      // The line goes on in the next block, which takes this one's place.
      keep(begin, count);
      carried = carried || count > 0;
      continue;
    }
    const bool endOfFile = block_[stop] == kEndOfFile;
    if (carried) {
      keep(begin, count);
      line = carry_;
    } else {
      line = std::string_view(begin, std::min(kListingLineLimit, count));
    }
    if (endOfFile) {
      // Nothing after it counts; the block stays as it is for the line in hand.
      ended_ = true;
      position_ = length_;
      if (!carried && count == 0) return LineRead::End;
    } else {
      ++position_;
      skipLineFeed_ = block_[stop] == '\r';
    }
    ++linesRead_;
    return LineRead::Line;
  }
  if (error_ != 0) return LineRead::Error;
  if (carried) {
    line = carry_;
    ++linesRead_;
    return LineRead::Line;
  }
  return LineRead::End;
}

std::string_view Columns(std::string_view line, std::size_t first, std::size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

EntryRead ReadListingEntry(LineSource& lines, bool& firstEntryRead, ListingEntry& entry) {
  // Cleared, not made anew: the texts keep their storage from entry to entry.
  for (std::string* value : {&entry.nameField, &entry.phone, &entry.address, &entry.birthday,
                             &entry.password, &entry.securityText}) {
    value->clear();
  }
  entry.valueLinesRead = 0;
  bool begun = false;
  std::string_view line;
  // Reads the next line; false when none came, with the outcome that gives.
  EntryRead failure = EntryRead::InputEnded;
  auto next = [&]() {
    const LineRead read = lines.Next(line);
    if (read == LineRead::Line) {
      if (!IsBlank(line)) begun = true;
      return true;
    }
    failure = read == LineRead::Error ? EntryRead::ReadError
              : begun                 ? EntryRead::CutShort
                                      : EntryRead::InputEnded;
    return false;
  };
  auto skip = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (!next()) return false;
    }
    return true;
  };

  // The previous entry's empty last line, then the frame, the empty and the caller lines.
  if (!skip(firstEntryRead ? 4 : 3) || !next()) return failure;
  entry.nameField = Columns(line, 15, 39);
  entry.phone = Columns(line, 63, 75);
  entry.valueLinesRead = 1;

  if (!next()) return failure;
  entry.address = Columns(line, 15, 38);
  entry.birthday = Columns(line, 63, 70);
  entry.valueLinesRead = 2;

  if (!skip(1) || !next()) return failure;
  entry.password = Columns(line, 15, 26);
  entry.valueLinesRead = 3;

  if (!skip(2) || !next()) return failure;
  entry.securityText = Columns(line, 15, 45);
  entry.valueLinesRead = 4;

  firstEntryRead = true;
  return EntryRead::Complete;
}

}  // namespace tb::converter
