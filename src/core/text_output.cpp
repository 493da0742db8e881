#include "core/text_output.h"

#include <algorithm>
#include <cerrno>

#include "core/program_end.h"

namespace tb {
namespace {

// The bytes behind an attach point that a failed write can restore; a log is appended to at
// its end or at an end-of-file mark of its last 128 bytes, far less than this.
constexpr std::uint64_t kRestorableTail = 64 * 1024;

}  // namespace

TextOutput::~TextOutput() {
  // On the way out of a failed run the lines written so far still belong in a log; a
  // created file is not finished and must not replace the old one.
  if (file_ && !buffer_.empty()) (void)WriteBuffer();
  if (file_) (void)file_->Close();
}

void TextOutput::Reset() {
  replacement_.Abandon();
  fs_ = nullptr;
  file_.reset();
  out_ = nullptr;
  path_.clear();
  offset_ = 0;
  buffer_.clear();
  attachedAt_ = 0;
  originalSize_ = 0;
  originalTail_.clear();
}

int TextOutput::Create(host::FileSystem& fs, const std::string& path, bool privateFile,
                       host::LeftReplacements left, host::NewFileName name) {
  Close();
  if (int error = replacement_.Begin(fs, path, false, privateFile, left, name); error != 0) return error;
  fs_ = &fs;
  out_ = &replacement_.File();
  path_ = path;
  buffer_.reserve(kBufferSize);
  return 0;
}

void TextOutput::Attach(std::unique_ptr<host::File> file, const std::string& path,
                        std::uint64_t offset) {
  Close();
  file_ = std::move(file);
  out_ = file_.get();
  path_ = path;
  offset_ = offset;
  attachedAt_ = offset;
  const std::int64_t size = file_->Size();
  originalSize_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  if (originalSize_ > offset && originalSize_ - offset <= kRestorableTail) {
    originalTail_.resize(originalSize_ - offset);
    const std::int64_t got = file_->ReadAt(offset, originalTail_.data(), originalTail_.size());
    if (got < 0) {
      const std::string failed = path;
      Reset();
      FailOnFile(failed, static_cast<int>(-got));
    }
    originalTail_.resize(static_cast<std::size_t>(got));
  }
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

void TextOutput::TakeBack() {
  // The bytes before offset_ are whole buffers written before; from offset_ on the file
  // gets back what it held, and its old length.
  if (offset_ < attachedAt_ + originalTail_.size()) {
    const std::size_t from = static_cast<std::size_t>(offset_ - attachedAt_);
    (void)out_->WriteAt(offset_, originalTail_.data() + from, originalTail_.size() - from);
  }
  (void)out_->Truncate(std::max(offset_, originalSize_));
}

void TextOutput::TakeBackTo(std::uint64_t offset) {
  if (!file_ || offset > End()) return;
  buffer_.clear();
  if (offset < offset_) {
    offset_ = std::max(offset, attachedAt_);
    TakeBack();
  }
}

int TextOutput::WriteBuffer() {
  const int error = out_->WriteAt(offset_, buffer_.data(), buffer_.size());
  if (error != 0) {
    if (file_) TakeBack();
    buffer_.clear();  // reported once; the destructor must not try again
    return error;
  }
  offset_ += buffer_.size();
  buffer_.clear();
  return 0;
}

void TextOutput::Flush() {
  if (!out_ || buffer_.empty()) return;
  if (int error = WriteBuffer(); error != 0) {
    const std::string path = path_;
    Reset();
    FailOnFile(path, error);
  }
}

bool TextOutput::SameAsTheOldFile() {
  // Only a text still wholly in the buffer is compared (display files are a screen or two),
  // and only with a regular file of the same length.
  if (file_ || offset_ != 0 || !replacement_.ReplacesFile()) return false;
  int error = 0;
  std::unique_ptr<host::File> old = fs_->Open(replacement_.TargetPath(), host::OpenMode::ReadOnly, error);
  if (!old || old->Size() != static_cast<std::int64_t>(buffer_.size())) return false;
  std::string bytes(buffer_.size(), '\0');
  return old->ReadAt(0, bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size()) && bytes == buffer_;
}

bool TextOutput::LeftAsItIs() {
  if (!SameAsTheOldFile()) return false;
  // The same notice as last night: the file stays as it is, rights and all, and the night's
  // event is spared a replacement per user.
  Reset();
  return true;
}

void TextOutput::CloseInto(host::ReplacementBatch& batch) {
  if (!out_ || file_) return Close();
  if (LeftAsItIs()) return;
  Flush();
  std::string failed;
  const int error = batch.Add(std::move(replacement_), End(), failed);
  Reset();
  if (error != 0) FailOnFile(failed, error);
}

void TextOutput::Close() {
  if (!out_) return;
  if (LeftAsItIs()) return;
  Flush();
  const std::string path = path_;
  int error = 0;
  if (file_) {
    error = file_->Close();
  } else {
    error = replacement_.Commit();
  }
  Reset();
  if (error != 0) FailOnFile(path, error);
}

}  // namespace tb
