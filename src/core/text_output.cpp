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

int TextOutput::CreateSized(host::FileSystem& fs, const std::string& path, std::size_t size) {
  Close();
  int error = 0;
  std::unique_ptr<host::File> file = fs.Open(path, host::OpenMode::ReadWrite, error);
  if (file && file->Size() == static_cast<std::int64_t>(size)) {
    Attach(std::move(file), path, 0);
  } else {
    file.reset();
    if (int created = Create(fs, path); created != 0) return created;
  }
  declaredSize_ = static_cast<std::int64_t>(size);
  return 0;
}

void TextOutput::Attach(std::unique_ptr<host::File> file, const std::string& path,
                        std::uint64_t offset) {
  Close();
  file_ = std::move(file);
  path_ = path;
  offset_ = offset;
  declaredSize_ = -1;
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
  if (declaredSize_ >= 0 && static_cast<std::int64_t>(offset_) != declaredSize_) {
    // An overwritten file would keep bytes of its old content.
    declaredSize_ = -1;
    FailOnFile(path_, EIO);
  }
  file_.reset();
  path_.clear();
  offset_ = 0;
  declaredSize_ = -1;
}

}  // namespace tb
