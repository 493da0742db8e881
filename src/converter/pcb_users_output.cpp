#include "converter/pcb_users_output.h"

#include <cerrno>

namespace tb::converter {

namespace {

// Whatever stands at path may be replaced, a link included (never written through), but not
// a device or a directory: replacing /dev/null, or the /dev/stdout link, would break the
// system, not convert users. 0, or the errno that refuses it.
int RefusedTarget(host::FileSystem& fs, const std::string& path) {
  int error = 0;
  if (!fs.Open(path, host::OpenMode::ReadOnly, error) &&
      (error == host::kNotRegularFile || error == EISDIR)) {
    return error;
  }
  return 0;
}

}  // namespace

int PcbUsersOutput::Begin(host::FileSystem& fs, const std::string& path) {
  if (const int refused = RefusedTarget(fs, path)) return refused;
  fs_ = &fs;
  return file_.Begin(fs, path, /*followLink=*/false, /*privateFile=*/true);
}

std::uint8_t* PcbUsersOutput::RecordRoom() {
  if (piece_.empty()) piece_.resize(kRecordsPerPiece * kPcbUserRecordSize);
  return reinterpret_cast<std::uint8_t*>(piece_.data() + pieceUsed_);
}

int PcbUsersOutput::AddRecord() {
  pieceUsed_ += kPcbUserRecordSize;
  return pieceUsed_ == piece_.size() ? Flush() : 0;
}

int PcbUsersOutput::Flush() {
  if (pieceUsed_ == 0) return 0;
  int error = Write(piece_.data(), pieceUsed_);
  if (error != 0) {
    // Refused: as many of the piece's records as still fit, one at a time. The piece's
    // error stands only when a record of it could not be written.
    error = 0;
    for (std::size_t at = 0; at < pieceUsed_ && error == 0; at += kPcbUserRecordSize) {
      error = Write(piece_.data() + at, kPcbUserRecordSize);
    }
  }
  pieceUsed_ = 0;
  return error;
}

int PcbUsersOutput::Write(const char* data, std::size_t n) {
  const int error = file_.File().WriteAt(size_, data, n);
  if (error == 0) {
    // The disk starts on each piece at once, so the flush before the rename has little to do.
    file_.File().StartWriteback(size_, n);
    size_ += n;
    return 0;
  }
  // A failed write may have left a part behind it: the file ends with the last whole record.
  if (const int cut = file_.File().Truncate(size_); cut != 0 && brokenError_ == 0) brokenError_ = cut;
  return error;
}

int PcbUsersOutput::Commit() {
  if (brokenError_ != 0) {
    // A part of a record that could not be cut off: the old file is better than this one.
    file_.Abandon();
    return brokenError_;
  }
  return file_.Commit();
}

int PcbUsersOutput::KeepAs(const std::string& path) {
  if (brokenError_ != 0) {
    file_.Abandon();
    return brokenError_;
  }
  if (const int refused = fs_ != nullptr ? RefusedTarget(*fs_, path) : EBADF) {
    file_.Abandon();
    return refused;
  }
  return file_.CommitAs(path);
}

}  // namespace tb::converter
