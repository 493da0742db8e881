#pragma once
// The order of the sorted listing: Shell's sort with halving gaps on the last-name-first forms
// of the names, by character codes and case-sensitive. It is not stable; TBUSERS.TXT's order is
// exactly what its sequence of exchanges gives, and the sysop and tb2pcb see that order.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tb {

// The names of TBUSERS.PTR with the record index each came from; slot k of both belongs together.
struct NameTable {
  std::vector<std::string> names;
  std::vector<std::int32_t> indexes;
};

// Comparisons between two looks at the keyboard: a poll costs a system call, a comparison a few
// nanoseconds, and a key still stops the sort well within a millisecond.
inline constexpr std::int64_t kComparisonsPerPoll = 512;

// Sorts the table. pollAbort is called before the first comparison and then before every
// kComparisonsPerPoll-th; once it has set abortFlag the sort returns at once and the table stays
// as it was. Each key is formed once per name, not per comparison.
void SortNameTable(NameTable& table, bool& abortFlag, const std::function<void(bool&)>& pollAbort);

}  // namespace tb
