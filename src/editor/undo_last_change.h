#pragma once
// Ctrl+Z on the record screen: the last change this session made to the record shown is
// taken back, field by field, where the record still holds what that change wrote.

namespace tb {

struct Program;

void UndoLastChange(Program& p);

}  // namespace tb
