#pragma once
// Ctrl+Z on the record screen: the last change this session made to the record shown is
// taken back, field by field, where the record still holds what that change wrote.

namespace tb {

struct Editor;

// Takes back the session's last change to the current record not yet taken back, through
// the journal; the record is shown again and the outcome said on row 24 (also when there is
// no such change). Nothing more when another program holds the files (said by the lock).
void UndoLastChange(Editor& e);

}  // namespace tb
