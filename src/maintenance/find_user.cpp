#include "maintenance/find_user.h"

#include <optional>
#include <string>

#include "core/conversions.h"
#include "core/input.h"
#include "core/program.h"
#include "core/user_record.h"
#include "editor/record_screen.h"

namespace tb {

std::int32_t SearchPointerFile(Program& p, std::string_view name) {
  const std::string needle = TrimUpper(name);
  PointerRecordBytes bytes;
  p.pointerFile.Seek(0);
  while (!p.pointerFile.AtEnd()) {
    p.pointerFile.Read(bytes.data());
    p.pointerBuffer = DecodePointerRecord(bytes.data());
    const std::string entry = p.pointerBuffer.userName.Text();
    const std::string haystack = TrimUpper(entry);
    // An empty entry holds no name, not even the empty one.
    if (haystack.empty() || haystack.find(needle) == std::string::npos) continue;
    if (ConfirmCorrect(p, "Are you looking for " + entry)) return p.pointerFile.Position() - 1;
  }
  return -1;
}

void FindUser(Program& p) {
  // A name of one word is a first name, and the last name is asked for as well.
  const std::optional<std::string> name = AskFullName(p, false);
  if (!name) return;
  if (!ConfirmCorrect(p, *name)) return;
  const std::int32_t index = SearchPointerFile(p, *name);
  if (index != -1) ShowRecord(p, index, false, kNoKind);
}

}  // namespace tb
