#pragma once
// The pass that builds TBUSERS.PTR or TBUSERS.MSG afresh from TBUSERS.DAT: one record per
// user record, written in large blocks into a new file beside the old one, which replaces
// the old file only once it is complete (see ReplacedFile).
#include <cstdint>
#include <functional>

#include "host/replaced_file.h"

namespace tb {

struct Program;

struct CompanionRebuild {
  std::size_t recordSize = 0;
  // Fills the companion record (recordSize bytes) of the user record given.
  std::function<void(const std::uint8_t* user, std::uint8_t* record)> encode;
  // Unreadable user records are stepped past (they get no record) instead of being fatal.
  bool skipUnreadable = false;
  // A "." on the console for every user record, sent in one write per frame.
  bool progressDots = false;
};

// Runs the pass from user record 0 into replacement, which Begin has opened; the user file
// then stands behind its last record, which is in RecordBuffer. Fatal on a failed read or
// write; the replacement is left to the caller to commit.
void WriteCompanionRecords(Program& p, const CompanionRebuild& rebuild, host::ReplacedFile& replacement);

}  // namespace tb
