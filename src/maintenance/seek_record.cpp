#include "maintenance/seek_record.h"

#include <cstdint>

#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "editor/record_screen.h"

namespace tb {

void SeekRecord(Program& p) {
  // The number of the current record is the position of the user file.
  const std::int32_t current = p.userFile.Position();
  const std::int32_t number = PromptNumber(p, "Seek which record:", 4, current);
  if (number == current) return;
  if (number >= 1 && number <= p.userFile.Count()) {
    ShowRecord(p, number - 1, false, kNoKind);
    return;
  }
  p.console.WriteChar(kBell);
}

}  // namespace tb
