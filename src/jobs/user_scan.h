#pragma once
// The jobs' pass over TBUSERS.DAT. A nightly event reads every record of a file of any size,
// so the pass takes the few fields a job tests straight from each record's bytes, and decodes
// a record whole into RecordBuffer only when the job works on it. The scan still ends with the
// last record read in RecordBuffer and the file positioned behind it.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/program.h"
#include "core/program_end.h"
#include "core/user_record.h"
#include "host/process.h"

namespace tb {

// Records read at a time: about 64 KB, which stays in the processor's cache while the job
// looks at them.
inline constexpr std::int32_t kScanRecords = 208;

// A SIGTERM or SIGHUP ends a job between two blocks, through the exit handler, with the
// shell's code for the signal; what the job has written so far stays.
inline void EndScanIfTerminationRequested() {
  if (const int signal = host::TerminationRequested(); signal != 0) EndProgram(128 + signal);
}

// Reads the user file from record 0 to its end. For each record, visit(bytes, n) is called
// with the record's bytes and its number from 0 (its fields where kUserRecordFields puts them);
// it returns true when it has put the record into RecordBuffer itself (it may have changed it
// there and written it back). Returns false when a record cannot be read (the position then
// stands at the first record not read).
// afterBlock() is called once the records of each block were visited, before the next block
// is read (and a termination looked for).
template <typename Visit, typename AfterBlock>
bool ScanUsers(Program& p, Visit&& visit, AfterBlock&& afterBlock) {
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kScanRecords) * kUserRecordSize);
  UserRecordBytes last;
  bool lastDecoded = true;  // nothing read yet: RecordBuffer stays as it is
  bool complete = true;
  const std::int32_t count = p.userFile.Count();
  std::int32_t n = 0;
  while (n < count) {
    EndScanIfTerminationRequested();
    p.userFile.Seek(n);  // a visit that wrote a record moved the position
    const std::int32_t got = p.userFile.ReadRecords(chunk.data(), std::min(kScanRecords, count - n));
    if (got <= 0) {
      // A read cut short by the signal is the signal's end, not a damaged file.
      if (got < 0) EndScanIfTerminationRequested();
      complete = got == 0;
      break;
    }
    for (std::int32_t i = 0; i < got; ++i) {
      lastDecoded = visit(static_cast<const std::uint8_t*>(&chunk[static_cast<std::size_t>(i) * kUserRecordSize]), n + i);
    }
    n += got;
    afterBlock();
    if (!lastDecoded) std::copy_n(&chunk[static_cast<std::size_t>(got - 1) * kUserRecordSize], kUserRecordSize, last.begin());
  }
  p.userFile.Seek(n);
  if (!lastDecoded) p.recordBuffer = DecodeUserRecord(last.data());
  return complete;
}

template <typename Visit>
bool ScanUsers(Program& p, Visit&& visit) {
  return ScanUsers(p, std::forward<Visit>(visit), [] {});
}

}  // namespace tb
