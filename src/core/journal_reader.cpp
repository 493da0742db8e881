#include "core/journal_reader.h"

#include <string.h>  // memrchr

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/path_kind.h"
#include "host/process.h"

namespace tb {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

bool TerminationArrived() { return host::TerminationRequested() != 0; }

}  // namespace

JournalReader::JournalReader(host::FileSystem& fs, const std::string& path) {
  // Read only as the file it is, as it is written.
  if (host::IsSymbolicLink(path)) {
    error_ = ELOOP;
    return;
  }
  int error = 0;
  file_ = fs.Open(path, host::OpenMode::ReadOnly, error);
  if (!file_) {
    if (error != ENOENT) error_ = error != 0 ? error : EIO;
    return;
  }
  size_ = file_->Size();
  if (size_ < 0) {
    error_ = static_cast<int>(-size_);
    file_.reset();
  }
}

int JournalReader::ReadWhole(std::uint64_t offset, char* buffer, std::size_t n) {
  while (n > 0) {
    const std::int64_t got = file_->ReadAt(offset, buffer, n);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) return EIO;  // the file grew shorter while it was read
    offset += static_cast<std::uint64_t>(got);
    buffer += got;
    n -= static_cast<std::size_t>(got);
  }
  return 0;
}

int JournalReader::Forward(const Visit& visit, std::uint64_t from, std::uint64_t to) {
  if (error_ != 0) return error_;
  if (!file_) return 0;
  // text holds the bytes from textAt on that belong to lines not yet visited.
  std::string text;
  std::vector<char> block(kReadBlock);
  std::uint64_t offset = from;
  std::uint64_t textAt = from;
  for (;;) {
    if (TerminationArrived()) return EINTR;
    const std::int64_t got = file_->ReadAt(offset, block.data(), block.size());
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) break;
    offset += static_cast<std::uint64_t>(got);
    text.append(block.data(), static_cast<std::size_t>(got));
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      if (textAt + at >= to) return 0;
      if (!visit(JournalLine{std::string_view(text).substr(at, end - at), textAt + at, false})) return 0;
    }
    text.erase(0, at);
    textAt += at;
  }
  if (!text.empty() && textAt < to) (void)visit(JournalLine{text, textAt, true});
  return 0;
}

int JournalReader::Backward(const Visit& visit) {
  if (error_ != 0) return error_;
  if (!file_ || size_ == 0) return 0;
  char last = 0;
  if (const int error = ReadWhole(static_cast<std::uint64_t>(size_) - 1, &last, 1); error != 0) return error;
  // The lines are the pieces of the bytes before the final line break (all of them when the
  // last line was cut short) between line breaks.
  const bool lastCut = last != '\n';
  std::uint64_t textAt = static_cast<std::uint64_t>(size_) - (lastCut ? 0 : 1);
  // text holds the bytes from textAt on of the lines not yet visited: the tail of a line
  // whose beginning lies further back.
  std::string text;
  std::string joined;
  bool first = true;
  for (;;) {
    std::size_t end = text.size();
    for (const char* found; end > 0 && (found = static_cast<const char*>(::memrchr(text.data(), '\n', end)));) {
      const std::size_t begin = static_cast<std::size_t>(found - text.data()) + 1;
      if (!visit(JournalLine{std::string_view(text).substr(begin, end - begin), textAt + begin, first && lastCut})) {
        return 0;
      }
      first = false;
      end = begin - 1;
    }
    if (textAt == 0) {
      (void)visit(JournalLine{std::string_view(text).substr(0, end), 0, first && lastCut});
      return 0;
    }
    if (TerminationArrived()) return EINTR;
    // The next block back, in front of the piece of a line left over.
    const std::uint64_t from = textAt > kReadBlock ? textAt - kReadBlock : 0;
    joined.resize(static_cast<std::size_t>(textAt - from) + end);
    if (const int error = ReadWhole(from, joined.data(), static_cast<std::size_t>(textAt - from)); error != 0) {
      return error;
    }
    std::memcpy(joined.data() + (textAt - from), text.data(), end);
    text.swap(joined);
    textAt = from;
  }
}

}  // namespace tb
