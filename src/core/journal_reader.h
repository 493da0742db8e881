#pragma once
// TBUSERS.JNL read a block at a time, one line after the other, from the first line on or from
// the last line back: a journal of a million entries is a gigabyte, and a reader keeps only
// what it takes from the lines, never the file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace tb {

struct JournalLine {
  std::string_view text;    // without its line break
  std::uint64_t offset = 0;  // where the line begins in the file
  bool cut = false;          // the last line, without its break: a writer was cut short
};

class JournalReader {
 public:
  // Opens the journal at path only as the file it is: a symbolic link is not followed (ELOOP).
  // No file is an empty journal.
  JournalReader(host::FileSystem& fs, const std::string& path);

  // 0, or why the journal cannot be read at all.
  int Error() const { return error_; }

  // Visits each line from the one at offset from (a line's beginning) on, up to the end of the
  // file or to the first line that begins at or after to; visit returns false to stop. Empty
  // lines are visited too, so that a count of the lines visited is a line number. 0, the errno
  // of a read, or EINTR for a termination (SIGTERM, SIGHUP) that arrived meanwhile: it is
  // looked for before each block.
  using Visit = std::function<bool(const JournalLine&)>;
  int Forward(const Visit& visit, std::uint64_t from = 0, std::uint64_t to = UINT64_MAX);

  // Visits each line from the last back to the first, as far as the file reached when it was
  // opened. The same returns as Forward.
  int Backward(const Visit& visit);

 private:
  // Reads n bytes at offset whole into buffer; 0 or the errno.
  int ReadWhole(std::uint64_t offset, char* buffer, std::size_t n);

  std::unique_ptr<host::File> file_;
  std::int64_t size_ = 0;
  int error_ = 0;
};

}  // namespace tb
