#pragma once
// F4, F5, F6: the users who share a password, a birth date or a phone number, pair by pair.
#include <cstdint>
#include <functional>
#include <string_view>

#include "maintenance/duplicate_keys.h"

namespace tb {

struct Editor;
struct Program;

// Shows every pair of records with equal keys of the kind (a DuplicateKind): the first user on
// the record screen, the second in a window, the field blinking in both; then the count.
void FindDuplicates(Editor& e, DuplicateKind kind);

// The red "Duplications" window with "Performing comparisons!", left open, and a pause.
void ShowComparingNotice(Program& p);

// Reads record index and shows its main fields in a window, the kind's one blinking, until a
// key is pressed; Esc sets abort. A record that is not in the file only beeps.
void ShowDuplicateRecord(Program& p, std::int32_t index, std::string_view title, bool& abort, DuplicateKind kind);

// The search's reading: the key table of every record from the user file's position to its
// end, read a block of records at a time. goOn(records read so far) is asked before each block
// and stops the reading by answering false. The last record read is left in RecordBuffer.
KeyTable ReadDuplicateKeys(Program& p, KeyField field, const std::function<bool(std::int32_t)>& goOn);

}  // namespace tb
