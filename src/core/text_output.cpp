#include "core/text_output.h"

#include <cerrno>

#include "core/program_end.h"

namespace tb {

TextOutput::~TextOutput() {
  // On the way out of a failed run the lines written so far still belong in the file.
  if (file_ && !buffer_.empty()) file_->WriteAt(offset_, buffer_.data(), buffer_.size());
}

int TextOutput::Create(host::FileSystem& fs, const std::string& path, bool privateFile) {
  Close();
  int error = 0;
  std::unique_ptr<host::File> file = fs.Open(path, host::OpenMode::Create, error, privateFile);
  if (!file) return error != 0 ? error : EIO;
  Attach(std::move(file), path, 0);
  return 0;
}

void TextOutput::Attach(std::unique_ptr<host::File> file, const std::string& path,
                        std::uint64_t offset) {
  Close();
  file_ = std::move(file);
  path_ = path;
  offset_ = offset;
  buffer_.clear();
  buffer_.reserve(kBufferSize);
}

void TextOutput::Write(std::string_view cp437) {
  if (buffer_.size() + cp437.size() > kBufferSize) {
    Flush();
    if (cp437.size() > kBufferSize) {
      buffer_.assign(cp437);
      Flush();
      return;
    }
  }
  buffer_.append(cp437);
}

void TextOutput::WriteLine(std::string_view cp437) {
  Write(cp437);
  Write("\r\n");
}

void TextOutput::Flush() {
  if (!file_ || buffer_.empty()) return;
  int error = file_->WriteAt(offset_, buffer_.data(), buffer_.size());
  if (error != 0) {
    buffer_.clear();  // reported once; the destructor must not try again
    FailOnFile(path_, error);
  }
  offset_ += buffer_.size();
  buffer_.clear();
}

void TextOutput::Close() {
  if (!file_) return;
  Flush();
  file_.reset();
  path_.clear();
  offset_ = 0;
}

}  // namespace tb
