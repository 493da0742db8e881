#pragma once
// The record screen: template, header, one record's values, and writing a record back.
#include <cstdint>

#include "core/user_record_fields.h"

namespace tb {

struct Editor;
struct Program;

// Draws the record screen without values: the header, the labels and the F1 help line.
void DrawRecordTemplate(Program& p);
// Reads record index into RecordBuffer and shows it, the field of kind (a DuplicateKind)
// blinking when highlight is set; a beep when there is no such record. The editor remembers
// the record as shown and the header's position and count.
void ShowRecord(Editor& e, std::int32_t index, bool highlight, DuplicateKind kind);
// Writes the sysop's change in RecordBuffer to record index (0 <= index < count, else a beep),
// under the record's lock: the record is read again from the disk and only the fields the
// change made differ from the record as shown are applied to it (all of them when the buffer
// was not shown at index); RecordBuffer then holds the record as written. False when nothing
// was written (no such record, or another program holds it: said on row 24).
bool WriteRecordAt(Editor& e, std::int32_t index);
// Writes RecordBuffer back to the current record and shows it again.
void CommitCurrentRecord(Editor& e);
// True when there is a current record for a field command to change and the files may be
// changed; otherwise says why on row 24 (read-only files, an empty user file), so the command
// asks nothing.
bool HasRecordToChange(Program& p);
// The current record: the user file's position minus one.
std::int32_t CurrentIndex(Program& p);

}  // namespace tb
