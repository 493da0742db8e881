#include "maintenance/seek_record.h"

#include <cstdint>

#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "editor/editor.h"
#include "editor/record_screen.h"

namespace tb {

namespace {

constexpr int kLeastDigits = 4;

// As many digits as the record count has, so that every record can be reached; never fewer
// than four.
int DigitsFor(std::int32_t count) {
  int digits = 1;
  for (std::int32_t rest = count; rest >= 10; rest /= 10) ++digits;
  return digits < kLeastDigits ? kLeastDigits : digits;
}

}  // namespace

void SeekRecord(Editor& e) {
  Program& p = e.program;
  // The number of the current record is the position of the user file.
  const std::int32_t current = p.userFile.Position();
  // The file as it is now: a restore or another editor's F9 may have appended users since it
  // was last counted.
  p.userFile.Forget();
  const std::int32_t count = p.userFile.Count();
  const std::int32_t number = PromptNumber(p, "Seek which record:", DigitsFor(count), current);
  if (number == current) return;
  if (number >= 1 && number <= count) {
    ShowRecord(e, number - 1, false, kNoKind);
    return;
  }
  p.console.WriteChar(kBell);
}

}  // namespace tb
