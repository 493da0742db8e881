#pragma once
// Pack and purge: TBUSERS.DAT and TBUSERS.MSG rewritten without the records marked for
// deletion and, on request, without the users who have not called for a number of days.
#include <cstddef>

namespace tb {

struct Program;

// Asks its questions on the status line, writes the kept records to TBUSERS.NEW and
// TBUSERS.$EW, puts them in place of the two files (both or neither; a failure is reported on
// the status line and changes nothing), rebuilds TBUSERS.PTR and reports how many went.
// The removed users' journal entries are appended journalBlock at a time.
inline constexpr std::size_t kPackJournalBlock = 4096;
void PackUserFile(Program& p, std::size_t journalBlock = kPackJournalBlock);

}  // namespace tb
