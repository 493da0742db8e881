#pragma once
// A text file for the BBS: code page 437 bytes, lines ended by CR LF, collected in a large
// buffer and written with one write per buffer. A failed create or write is a fatal file
// error (FailOnFile), since none of the writers can go on without its file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace tb {

class TextOutput {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  TextOutput() = default;
  // Writes what is still buffered; a failure then is not reported (Close reports it).
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Creates path empty (an existing file is replaced); 0, or the errno. privateFile makes it
  // readable by its owner only.
  int Create(host::FileSystem& fs, const std::string& path, bool privateFile = false);
  // As Create, for new content of exactly size bytes (a display file composed in memory). An
  // existing file of that length is overwritten in place instead of truncated: truncating a
  // file whose last content is still on its way to the disk waits for that write, which a
  // nightly event that replaces the same bulletins would pay every run. Close fails (EIO)
  // when a different number of bytes was written.
  int CreateSized(host::FileSystem& fs, const std::string& path, std::size_t size);
  // Writes into an open file from offset on; nothing behind the written bytes is cut off.
  void Attach(std::unique_ptr<host::File> file, const std::string& path, std::uint64_t offset);

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

  void Write(std::string_view cp437);
  // The text and CR LF.
  void WriteLine(std::string_view cp437 = {});
  // Sends the buffer to the file. Fatal on failure.
  void Flush();
  // Flushes and closes. Fatal when the last write fails; closing itself reports nothing.
  void Close();

 private:
  std::unique_ptr<host::File> file_;
  std::string path_;
  std::uint64_t offset_ = 0;  // where the buffer's first byte goes
  std::int64_t declaredSize_ = -1;  // CreateSized: the length the file must end with
  std::string buffer_;
};

}  // namespace tb
