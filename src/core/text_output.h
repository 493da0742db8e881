#pragma once
// A text file for the BBS: code page 437 bytes, lines ended by CR LF, collected in a large
// buffer and written with one write per buffer. A failed create or write is a fatal file
// error (FailOnFile), since none of the writers can go on without its file.
//
// A created file replaces the old one whole or not at all (see ReplacedFile): the text goes
// to a new file beside it, which Close renames over the old one. An attached file (a log the
// text is appended to) gets whole buffers only: a write that fails is taken back, so the
// file is as it was before that write.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/replaced_file.h"
#include "host/replacement_batch.h"
#include "host/file_system.h"

namespace tb {

class TextOutput {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  TextOutput() = default;
  // A created file that was not closed is dropped (the old one stays); an attached one gets
  // what is still buffered, if that can be written whole.
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Starts the file that replaces path (or is path, when there is none), never written
  // through a link at path; 0, or the errno. privateFile makes a new file readable by its
  // owner only; a replaced file keeps the rights it had. left: see ReplacedFile::Begin.
  int Create(host::FileSystem& fs, const std::string& path, bool privateFile = false,
             host::LeftReplacements left = host::LeftReplacements::Remove,
             host::NewFileName name = host::NewFileName::Hidden);
  // Writes into an open file from offset on; nothing behind the written bytes is cut off.
  void Attach(std::unique_ptr<host::File> file, const std::string& path, std::uint64_t offset);

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

  void Write(std::string_view cp437);
  // The text and CR LF.
  void WriteLine(std::string_view cp437 = {});
  // Sends the buffer to the file. Fatal on failure.
  void Flush();
  // Flushes and closes; a created file then replaces the old one, durably. Fatal on failure.
  void Close();
  // As Close, but a created file goes to batch, whose Commit puts it in place with the
  // others (a job that writes a file per user). Fatal on failure.
  void CloseInto(host::ReplacementBatch& batch);

  // Where the next byte goes: the length of what was written and buffered.
  std::uint64_t End() const { return offset_ + buffer_.size(); }
  // Takes back all written from offset (an End of before) on, in an attached file: a logged
  // change that could not be made. Errors are not reported; the caller is failing already.
  void TakeBackTo(std::uint64_t offset);

 private:
  // Writes the buffer; 0, or the errno after the file was put back as it was before.
  int WriteBuffer();
  // Puts back what an attached file held from offset_ on before a failed write.
  void TakeBack();
  // Forgets the file, without writing or renaming anything.
  void Reset();
  // True when a created file's text is what the file it replaces holds already.
  bool SameAsTheOldFile();
  // True, and the file forgotten, when SameAsTheOldFile.
  bool LeftAsItIs();

  host::ReplacedFile replacement_;
  host::FileSystem* fs_ = nullptr;    // of a created file
  std::unique_ptr<host::File> file_;  // an attached file
  host::File* out_ = nullptr;         // where the text goes: file_ or the replacement's
  std::string path_;
  std::uint64_t offset_ = 0;  // where the buffer's first byte goes
  std::string buffer_;
  // An attached file as it was: its length, and its bytes from the attach point on.
  std::uint64_t attachedAt_ = 0;
  std::uint64_t originalSize_ = 0;
  std::string originalTail_;
};

}  // namespace tb
