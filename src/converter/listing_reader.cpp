#include "converter/listing_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tb::converter {

namespace {

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

// Bit i set where p[i] is a byte up to 1Ah (among them CR, LF and 1Ah), for the 64 bytes from p.
std::uint64_t StopsIn(const char* p) {
#if defined(__SSE2__)
  const __m128i last = _mm_set1_epi8(0x1A);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, last), v);
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hit))) << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    if (static_cast<unsigned char>(p[i]) <= 0x1A) mask |= std::uint64_t{1} << i;
  }
  return mask;
#endif
}

}  // namespace

ListingLines::ListingLines(Fill fill, std::size_t blockSize)
    : fill_(std::move(fill)),
      blockSize_(std::max<std::size_t>(blockSize, 1)) {
  block_.assign(blockSize_ + kStopWindow, '\0');
  windows_.assign(blockSize_ / kStopWindow + 1, 0);
}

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
  const std::int64_t got = fill_(block_.data(), blockSize_);
  if (got <= 0) {
    ended_ = true;
    if (got < 0) error_ = static_cast<int>(-got);
    return false;
  }
  length_ = static_cast<std::size_t>(got);
  // A LF right after the CR that ended the last block is that line's end, not a line.
  scan_.position = skipLineFeed_ && block_[0] == '\n' ? 1 : 0;
  skipLineFeed_ = false;
  const std::size_t windows = (length_ + kStopWindow - 1) / kStopWindow;
  for (std::size_t w = 0; w < windows; ++w) windows_[w] = StopsIn(block_.data() + w * kStopWindow);
  // What lies past the bytes read is no stop (the room after them holds old bytes).
  if (const std::size_t left = length_ % kStopWindow; left != 0) {
    windows_[windows - 1] &= (std::uint64_t{1} << left) - 1;
  }
  scan_.base = 0;
  scan_.stops = WindowStops(scan_, Bytes());
  return true;
}

LineRead ListingLines::NextAcrossBlocks(std::string_view& line) {
  carryLength_ = 0;
  bool carried = false;  // a part of the line was in the previous block
  auto keep = [this](const char* begin, std::size_t count) {
    const std::size_t n = std::min(kListingLineLimit - carryLength_, count);
    std::copy_n(begin, n, carry_.data() + carryLength_);
    carryLength_ += n;
  };
  for (;;) {
    if (scan_.position == length_ && !Refill()) break;
    // Every stop before the read position has been passed, so the next one ends the line.
    const std::size_t stop = NextStop(scan_, Bytes());
    const char* begin = block_.data() + scan_.position;
    const std::size_t count = stop - scan_.position;
    if (stop == length_) {
      // The line goes on in the next block, which takes this one's place.
      keep(begin, count);
      carried = carried || count > 0;
      scan_.position = stop;
      continue;
    }
    if (carried) {
      keep(begin, count);
      line = std::string_view(carry_.data(), carryLength_);
    } else {
      line = std::string_view(begin, std::min(kListingLineLimit, count));
    }
    if (block_[stop] == kEndOfFile) {
      // Nothing after it counts; the block stays as it is for the line in hand.
      ended_ = true;
      scan_.position = length_;
      if (!carried && count == 0) return LineRead::End;
    } else {
      PassLineEnd(scan_, Bytes(), stop);
      // A CR that ends the block: its LF, if any, opens the next.
      skipLineFeed_ = block_[stop] == '\r' && stop + 1 == length_;
    }
    ++linesRead_;
    return LineRead::Line;
  }
  if (error_ != 0) return LineRead::Error;
  if (carried) {
    line = std::string_view(carry_.data(), carryLength_);
    ++linesRead_;
    return LineRead::Line;
  }
  return LineRead::End;
}

std::string_view Columns(std::string_view line, std::size_t first, std::size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

EntryRead ReadListingEntry(ListingLines& lines, bool& firstEntryRead, ListingEntry& entry) {
  // Each cleared by itself: cleared as a chain, each view is read back from the one before,
  // which stalls on the stores just made.
  for (std::string_view* value : {&entry.nameField, &entry.phone, &entry.address, &entry.birthday,
                                  &entry.password, &entry.securityText}) {
    *value = {};
  }
  entry.valueLinesRead = 0;
  char* kept = entry.text.data();
  // The value kept in the entry's text, past the values before it.
  auto keep = [&kept](std::string_view value) {
    if (value.empty()) return std::string_view();
    // A short value as one fixed piece: what follows its line may be read, and the entry's
    // text has the room.
    std::memcpy(kept, value.data(), value.size() <= kReadableAfterLine ? kReadableAfterLine : value.size());
    const std::string_view view(kept, value.size());
    kept += value.size();
    return view;
  };
  bool begun = false;
  std::string_view line;
  LineRead read = LineRead::Line;
  // Reads the next line; false when none came.
  auto next = [&]() {
    read = lines.Next(line);
    if (read != LineRead::Line) return false;
    if (!begun && !IsBlank(line)) begun = true;
    return true;
  };
  auto skip = [&](int count) {
    // Until a line that is not blank has come, each is looked at; after it they are passed.
    for (; count > 0 && !begun; --count) {
      if (!next()) return false;
    }
    if (count == 0 || lines.Skip(count) == count) return true;
    read = lines.Error() != 0 ? LineRead::Error : LineRead::End;
    return false;
  };
  auto failure = [&]() {
    return read == LineRead::Error ? EntryRead::ReadError : begun ? EntryRead::CutShort : EntryRead::InputEnded;
  };

  // The previous entry's empty last line, then the frame, the empty and the caller lines.
  if (!skip(firstEntryRead ? 4 : 3) || !next()) return failure();
  entry.nameField = keep(Columns(line, 15, 39));
  entry.phone = keep(Columns(line, 63, 75));
  entry.valueLinesRead = 1;

  if (!next()) return failure();
  entry.address = keep(Columns(line, 15, 38));
  entry.birthday = keep(Columns(line, 63, 70));
  entry.valueLinesRead = 2;

  if (!skip(1) || !next()) return failure();
  entry.password = keep(Columns(line, 15, 26));
  entry.valueLinesRead = 3;

  if (!skip(2) || !next()) return failure();
  entry.securityText = keep(Columns(line, 15, 45));
  entry.valueLinesRead = 4;

  firstEntryRead = true;
  return EntryRead::Complete;
}

}  // namespace tb::converter
