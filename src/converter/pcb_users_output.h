#pragma once
// The PCBoard users file being written: whole 400-byte records, collected and written in
// large pieces to a new file beside the old one, which it replaces at the end (Commit) only
// when the whole listing was converted; a conversion that stopped keeps the old file and
// leaves the records it made under a name of their own (KeepAs). The file never holds a
// part of a record.
#include <array>
#include <cstdint>
#include <string>

#include "converter/pcb_user_record.h"
#include "host/file_system.h"
#include "host/replaced_file.h"

namespace tb::converter {

class PcbUsersOutput {
 public:
  // 500 KB: a whole number of 4 KB pages, so that the writeback started for a piece never
  // takes a page that the next piece writes into again.
  static constexpr std::size_t kRecordsPerPiece = 1280;

  // Begins the new file for path; 0, or the errno (kNotRegularFile when path is, or links
  // to, something other than a regular file: a device or a directory is never replaced).
  int Begin(host::FileSystem& fs, const std::string& path);
  // Room for the next record's 400 bytes, to be encoded in place and then appended by
  // AddRecord.
  std::uint8_t* RecordRoom();
  // Appends the record in RecordRoom (collected, written with its piece); 0, or the errno of a
  // write that failed, after which the file holds exactly the records that reached it whole.
  // A piece the disk refused is tried again record by record: only a record that cannot be
  // written is an error (space freed meanwhile, or a write cut short, loses nothing).
  int AddRecord();
  // Writes the records still collected; 0, or the errno as for AddRecord.
  int Flush();
  // Renames the file over the old one, with the records written; 0, or the errno (the old
  // file then stays as it was).
  int Commit();
  // Renames the file, with the records written, to path instead; the old file stays. 0, or
  // the errno (kNotRegularFile when path is a device, a pipe or a directory, or links to one).
  int KeepAs(const std::string& path);
  // Records in the file.
  std::int64_t RecordsWritten() const {
    return static_cast<std::int64_t>(size_ / kPcbUserRecordSize);
  }

 private:
  int Write(const char* data, std::size_t n);
  host::FileSystem* fs_ = nullptr;
  host::ReplacedFile file_;
  std::uint64_t size_ = 0;
  std::string piece_;         // room for a whole piece, made once
  std::size_t pieceUsed_ = 0;  // bytes of records in it
  int brokenError_ = 0;  // a failed write's part could not be cut off
};

}  // namespace tb::converter
