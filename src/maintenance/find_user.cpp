#include "maintenance/find_user.h"

#include <optional>
#include <string>

#include "core/conversions.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/user_record.h"
#include "editor/editor.h"
#include "editor/record_screen.h"

namespace tb {

PointerSearch SearchPointerFile(Program& p, std::string_view name) {
  const std::string needle = TrimUpper(name);
  PointerSearch search;
  PointerRecordBytes bytes;
  // The files as they are now: a restore or another editor's F9 may have appended users since.
  p.pointerFile.Forget();
  p.pointerFile.Seek(0);
  while (!p.pointerFile.AtEnd()) {
    p.pointerFile.Read(bytes.data());
    p.pointerBuffer = DecodePointerRecord(bytes.data());
    const std::string entry = p.pointerBuffer.userName.Text();
    const std::string haystack = TrimUpper(entry);
    // An empty entry holds no name, not even the empty one.
    if (haystack.empty() || haystack.find(needle) == std::string::npos) continue;
    ++search.offered;
    const Answer answer = ConfirmAnswer(p, "Are you looking for " + entry);
    if (answer == Answer::Yes) {
      search.index = p.pointerFile.Position() - 1;
      return search;
    }
    // A name held by hundreds of users can be left without declining each of them.
    if (answer == Answer::Escape) {
      search.stopped = true;
      return search;
    }
  }
  return search;
}

void FindUser(Editor& e) {
  Program& p = e.program;
  // A name of one word is a first name, and the last name is asked for as well.
  const std::optional<std::string> name = AskFullName(p, false);
  if (!name) return;
  if (!ConfirmCorrect(p, *name)) return;
  const PointerSearch search = SearchPointerFile(p, *name);
  if (search.index != -1) {
    ShowRecord(e, search.index, false, kNoKind);
  } else if (search.offered == 0) {
    ShowNotice(p, "No user found for " + *name + kBell);
  }
}

}  // namespace tb
