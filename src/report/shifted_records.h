#pragma once
// A user file whose records no longer start every 315 bytes: a byte lost (or added) in the
// middle moves every record behind it, and each of them then reads as garbage. The check
// names that once, with where it starts, instead of a finding for every field of every
// record behind it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report_files.h"

namespace tb {

// Whether the 315 bytes at record look like a user record: every text's length byte within
// its field, and at least two of the dates every record holds (last call, first call, file
// check) readable. A record read a few bytes off its start fails this.
bool LooksLikeUserRecord(const std::uint8_t* record);

// The same test from what a reader of the record already knows: whether every length byte
// is within its field, and how many of the three dates above are readable.
constexpr bool LooksLikeUserRecord(bool lengthsWithinFields, int readableDates) {
  return lengthsWithinFields && readableDates >= 2;
}

// The first record of the run at the end of the file in which nearly all records (nine in
// ten) do not look like user records, starting with one that does not; nothing when the file
// ends with records that do.
std::optional<std::int32_t> StartOfBadTail(const std::vector<std::uint8_t>& looksLikeRecord);

struct RecordShift {
  std::int32_t firstRecord = 0;  // from 0: the first record that does not look like one
  std::int32_t bytes = 0;        // where the records behind it start: < 0 bytes lost, > 0 added
};

// Whether the records behind firstRecord look like user records when read bytes off their
// places, for some shift of less than one record; the shift that makes the most of them (nine
// in ten at least) look right. false, with the error line, when the file cannot be read.
bool FindRecordShift(OpenedFile& users, std::int32_t firstRecord, std::optional<RecordShift>& shift,
                     std::string& error);

// The finding: "TBUSERS.DAT is 314 bytes longer than 9500 records: the records from about
// 4211 on look shifted (1 byte missing before them)".
std::string RecordShiftText(const OpenedFile& users, const RecordShift& shift);

}  // namespace tb
