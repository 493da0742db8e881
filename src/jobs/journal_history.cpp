/*
 * Prints the journal newest entry first, as text lines or as JSON Lines, optionally for one user
 * only. The reader hands over lines from the end of the journal; each is parsed, filtered by name,
 * stripped of passwords unless they were asked for, and added to a buffer that is written out
 * whenever it grows large. Skipped lines are only collected on the way, and reported once the
 * whole journal has been read and the output finished.
 */
#include "jobs/journal_history.h"

#include <algorithm>
#include <cctype>

#include "core/journal.h"
#include "core/journal_fields.h"
#include "core/journal_reader.h"
#include "core/journal_undo.h"
#include "core/user_record_fields.h"
#include "host/file_system.h"
#include "host/path_names.h"
#include "host/report_output.h"

namespace tb {
namespace {

// Checked after each entry, so the buffer can pass 1 MiB by one entry's text; a long journal is
// never held whole.
constexpr std::size_t kFlushBytes = 1 << 20;
constexpr const char* kHidden = "********";

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
  // 7Fh can be where char is signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The password as the history shows it without --with-passwords: in the fields and the bytes.
void HidePasswords(JournalEntry& entry) {
  const std::string password = JournalFieldName(user_field::kPassword);
  for (FieldChange& change : entry.fields) {
    if (change.name != password) continue;
    change.oldValue = kHidden;
    change.newValue = kHidden;
  }
  // Either record can be absent, hence the test. The password's bytes become zeros in place, so
  // the other offsets stay as they were.
  for (auto* bytes : {&entry.before, &entry.after}) {
    if (*bytes) std::fill_n((*bytes)->begin() + user_field::kPassword.offset, user_field::kPassword.width, 0);
  }
}

// "12  12-25-26 18:03  edit S  record 3  Ann Expired  " : what every line of an entry starts with.
std::string LineStart(const JournalEntry& entry) {
  // An undo also names the entry it took back, so undo entry 15 of entry 12 reads "undo 12" after
  // its time if its by is "undo".
  const std::string by = entry.undoes != 0 ? entry.by + " " + std::to_string(entry.undoes) : entry.by;
  return std::to_string(entry.id) + "  " + JournalTimeText(entry.time) + "  " + by + "  record " +
         std::to_string(entry.record) + "  " + entry.name + "  ";
}

void AppendReadable(std::string& text, const JournalEntry& entry, bool withPasswords) {
  const std::string start = LineStart(entry);
  if (entry.by == "pack") {
    text += start + "removed (tbusers --restore " + std::to_string(entry.id) + ")\n";
    return;
  }
  if (entry.by == "add" || entry.by == "restore") {
    text += start + (entry.by == "add" ? "added" : "restored from " + std::to_string(entry.restores)) + "\n";
    return;
  }
  // An entry with no changed fields gives no line here.
  const std::string password = JournalFieldName(user_field::kPassword);
  for (const FieldChange& change : entry.fields) {
    const bool hide = !withPasswords && change.name == password;
    text += start + change.name + ": " + (hide ? kHidden : change.oldValue) + " -> " +
            (hide ? kHidden : change.newValue) + "\n";
  }
}

}  // namespace

int ShowJournalHistory(host::FileSystem& fs, const std::string& directory, const std::vector<std::string>& arguments,
                       host::ReportOutput& out, std::vector<std::string>& problems) {
  bool json = false;
  bool withPasswords = false;
  std::string name;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--json") {
      json = true;
    } else if (word == "--with-passwords") {
      withPasswords = true;
    } else if (name.empty() && !word.empty() && word[0] != '-') {
      name = word;
    } else {
      problems.push_back("usage: tbusers --history [NAME] [--json] [--with-passwords]");
      return 2;
    }
  }
  const std::string path = fs.FindName(directory, "TBUSERS.JNL");
  // Newest first, so read from the end back, each entry written as it is read. The lines
  // skipped are numbered from the first line, which is known only once the reader got there.
  struct Skipped {
    std::size_t fromEnd;
    bool cut;
  };
  std::vector<Skipped> skipped;
  std::size_t lines = 0;
  const auto sayProblems = [&] {
    for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) {
      problems.push_back(SkippedLineText(host::BaseNameOf(path), lines - it->fromEnd + 1, it->cut));
    }
  };
  const std::string wanted = Upper(name);
  std::string text;
  int writeError = 0;
  const auto flush = [&] {
    writeError = out.Write(text.data(), text.size());
    text.clear();
    return writeError == 0;
  };
  JournalReader reader(fs, path);
  const int readError = reader.Backward([&](const JournalLine& line) {
    // Counted before any line is passed over, empty ones included, or the numbers worked out from
    // the end would be off.
    ++lines;
    if (line.text.empty()) return true;
    // The bytes are read only where they are shown.
    std::optional<JournalEntry> entry = ParseJournalEntry(line.text, json);
    if (!entry || line.cut) {
      skipped.push_back({lines, line.cut});
      return true;
    }
    if (!wanted.empty() && Upper(entry->name) != wanted) return true;
    if (json) {
      if (!withPasswords) HidePasswords(*entry);
      text += EncodeJournalEntry(*entry);
      text += '\n';
    } else {
      AppendReadable(text, *entry, withPasswords);
    }
    // Returning false after a failed write stops the reading; writeError keeps the reason.
    return text.size() < kFlushBytes || flush();
  });
  if (readError != 0) {
    problems.push_back(JournalProblem(readError) + "; not read");
    return 1;
  }
  // Writes what is left below the limit; Finish runs only when every write succeeded, and its own
  // error counts as a write error.
  if (writeError == 0 && flush()) writeError = out.Finish();
  if (writeError != 0) {
    problems.push_back(out.Name() + ": " + host::ErrorText(writeError));
    return 1;
  }
  sayProblems();
  return 0;
}

}  // namespace tb
