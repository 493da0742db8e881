#include "editor/undo_last_change.h"

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/dos_codes.h"
#include "core/input.h"
#include "core/journal_undo.h"
#include "core/program.h"
#include "editor/editor.h"
#include "editor/record_screen.h"

namespace tb {
namespace {

constexpr int kMessagePauseMs = 3000;

// Row 24 holds one line: the first of the outcome's, and how many more there are.
std::string RowText(const std::vector<std::string>& lines) {
  std::string text = lines.empty() ? std::string() : lines.front();
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (lines.size() > 1) text += " (+" + std::to_string(lines.size() - 1) + " more)";
  return text.size() > 79 ? text.substr(0, 79) : text;
}

void Say(Program& p, const std::string& text, bool bell) {
  StatusMessage(p, bell ? text + kBell : text);
  p.console.Delay(kMessagePauseMs);
}

}  // namespace

void UndoLastChange(Editor& e) {
  Program& p = e.program;
  if (!HasRecordToChange(p)) return;
  const std::int32_t index = CurrentIndex(p);
  const auto& recent = p.journal.Recent();
  // The changes an undo of this session took back are not taken back twice, nor are the undos.
  std::set<std::int64_t> undone;
  for (const JournalEntry& e : recent) {
    if (e.undoes != 0) undone.insert(e.undoes);
  }
  const JournalEntry* last = nullptr;
  std::vector<const JournalEntry*> later;
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (it->record == index + 1 && it->undoes == 0 && it->before && it->after && !undone.count(it->id)) {
      last = &*it;
      break;
    }
  }
  if (last == nullptr) {
    Say(p, "No change of this session to this record to undo", true);
    return;
  }
  for (const JournalEntry& e : recent) {
    if (e.id > last->id) later.push_back(&e);
  }
  // The undo's own entry joins the recent ones and may push the oldest out: this one is kept.
  const JournalEntry target = *last;
  const UndoOutcome outcome = UndoJournalEntry(p, target, later, false, true);
  if (outcome.busy) return;  // the lock said so on row 24
  ShowRecord(e, outcome.index >= 0 ? outcome.index : index, false, kNoKind);
  // A pointer record that could not follow the name is what the sysop must act on.
  if (outcome.pointerError != 0) {
    Say(p, RowText({outcome.lines.back()}), true);
    return;
  }
  Say(p, RowText(outcome.lines), !outcome.changed || outcome.anythingLeft);
}

}  // namespace tb
