#pragma once
// The record screen: template, header, one record's values, and writing a record back.
#include <cstdint>

namespace tb {

struct Program;

// DuplicateKind: the field that a highlighted ShowRecord makes blink.
enum DuplicateKind : int { kNoKind = 0, kPasswordKind = 1, kBirthDateKind = 2, kPhoneKind = 3 };

void DrawRecordTemplate(Program& p);
void ShowRecordHeader(Program& p);
// Reads record index into RecordBuffer and shows it; a beep when there is
// no such record.
void ShowRecord(Program& p, std::int32_t index, bool highlight, int kind);
// Writes RecordBuffer at index when 0 <= index < count; otherwise a beep.
void WriteRecordAt(Program& p, std::int32_t index);
// Writes RecordBuffer back to the current record and shows it again.
void CommitCurrentRecord(Program& p);
// The current record: the user file's position minus one.
std::int32_t CurrentIndex(Program& p);

// Name shown for a stored protocol code.
const char* ProtocolName(std::int16_t code);

}  // namespace tb
