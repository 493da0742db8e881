#include "core/journal.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/board_files.h"
#include "core/journal_reader.h"
#include "host/path_kind.h"
#include "host/path_names.h"

namespace tb {
namespace {

constexpr int kJournalLockWaitMs = 2000;
constexpr std::size_t kRecentEntries = 256;
constexpr std::size_t kTailBlock = 16 * 1024;

// Lets go of the journal's lock on every way out of an append.
class LockHeld {
 public:
  explicit LockHeld(host::File& file) : file_(file) {}
  ~LockHeld() { file_.Unlock(0, 0); }
  LockHeld(const LockHeld&) = delete;
  LockHeld& operator=(const LockHeld&) = delete;

 private:
  host::File& file_;
};

// Reads n bytes at offset whole; 0, or the errno.
int ReadWhole(host::File& file, std::uint64_t offset, char* buffer, std::size_t n) {
  while (n > 0) {
    const std::int64_t got = file.ReadAt(offset, buffer, n);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) return EIO;
    offset += static_cast<std::uint64_t>(got);
    buffer += got;
    n -= static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace

void Journal::SetPath(std::string path) {
  if (path == path_) return;
  Close();
  path_ = std::move(path);
}

void Journal::Close() {
  if (file_) (void)file_->Close();
  file_.reset();
  knownSize_ = -1;
}

int Journal::FindEnd(std::int64_t size) {
  lastId_ = 0;
  lineCut_ = false;
  // Backwards from the end, a block at a time, until a whole line is an entry. tail holds the
  // bytes from start on that are not yet looked at, the lines up to end.
  std::string tail;
  std::size_t end = 0;
  std::uint64_t start = static_cast<std::uint64_t>(size);
  bool first = true;
  bool skipLine = false;
  while (start > 0) {
    const std::uint64_t from = start > kTailBlock ? start - kTailBlock : 0;
    std::string block(static_cast<std::size_t>(start - from), '\0');
    if (const int error = ReadWhole(*file_, from, block.data(), block.size()); error != 0) return error;
    tail.insert(0, block);
    end += block.size();
    start = from;
    if (first) {
      // A last line without its break was cut short: no entry, and the next one starts anew.
      first = false;
      lineCut_ = tail.back() != '\n';
      if (!lineCut_) --end;
      skipLine = lineCut_;
    }
    for (;;) {
      const std::size_t breakAt = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
      if (breakAt == std::string::npos && start > 0) break;  // the line begins further back
      const std::size_t begin = breakAt == std::string::npos ? 0 : breakAt + 1;
      if (!skipLine) {
        if (const auto entry = ParseJournalEntry(std::string_view(tail).substr(begin, end - begin), false)) {
          lastId_ = entry->id;
          return 0;
        }
      }
      skipLine = false;
      if (breakAt == std::string::npos) return 0;
      end = breakAt;
    }
    tail.resize(end);
  }
  return 0;
}

int Journal::Append(std::span<JournalEntry> entries, bool continuesLast) {
  if (entries.empty()) return 0;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 3) return EWOULDBLOCK;
    createdHere_ = !file_ && !fs_.FileSize(path_).has_value();
    if (!file_) {
      int error = 0;
      file_ = fs_.Open(path_, host::OpenMode::Append, error, true);
      if (!file_) return error != 0 ? error : EIO;
      // A journal root or the first member of a group makes must not keep the board's other
      // accounts' changes out; the group may read every password in TBUSERS.DAT already.
      if (createdHere_) GiveToBoard(*file_, fs_.FindName(host::DirectoryOf(path_), "TBUSERS.DAT"));
      knownSize_ = -1;
    }
    if (const int error = file_->Lock(0, 0, kJournalLockWaitMs); error != 0) return error;
    // The file locked must still be the one of that name (a first append that failed removes
    // the journal it made; the sysop may have moved it aside). Looked at whenever another
    // process wrote since our last append, so a run of appends of our own costs no lookup.
    const std::int64_t size = file_->Size();
    if (size >= 0 && size == knownSize_) break;
    if (file_->IsNamedBy(path_) && fs_.FileSize(path_).has_value()) break;
    file_->Unlock(0, 0);
    Close();
  }
  const LockHeld held(*file_);
  const std::int64_t size = file_->Size();
  if (size < 0) return static_cast<int>(-size);
  // A block that follows its Append's last line directly extends what Withdraw can take back;
  // after another's entry it starts anew (the ones before stay: another entry follows them).
  const bool continuing = continuesLast && appendPack_ != 0;
  const bool adjoining = continuing && size == knownSize_;
  if (size != knownSize_) {
    if (const int error = FindEnd(size); error != 0) return error;
  }
  std::string text;
  text.reserve(entries.size() * 1400 + 1);
  if (lineCut_) text += '\n';
  std::int64_t id = lastId_;
  const std::int64_t firstId = lastId_ + 1;
  const std::int64_t pack = continuing ? appendPack_ : firstId;
  std::vector<std::int64_t> lineStarts;
  lineStarts.reserve(entries.size());
  for (JournalEntry& entry : entries) {
    entry.id = ++id;
    if (entry.pack == kPackOfThisAppend) entry.pack = pack;
    lineStarts.push_back(size + static_cast<std::int64_t>(text.size()));
    text += EncodeJournalEntry(entry);
    text += '\n';
  }
  // On the disk before the change it describes (a crash of the machine must not keep a change
  // without its entry), and a journal made here with its name.
  int error = file_->WriteAt(static_cast<std::uint64_t>(size), text.data(), text.size());
  if (error == 0) error = file_->Sync();
  if (error == 0 && createdHere_) error = fs_.SyncDirectory(host::DirectoryOf(path_));
  if (error != 0) {
    // Whole lines only: what went in of them is cut off again, and a journal this run made
    // for them goes again (a full disk leaves no empty file behind).
    // Cut back, the file ends where our last Append left it: that one can still be withdrawn.
    const bool cutBack = file_->Truncate(static_cast<std::uint64_t>(size)) == 0;
    knownSize_ = cutBack ? size : -1;
    if (createdHere_ && size == 0) {
      (void)fs_.Remove(path_);
      knownSize_ = -1;
    }
    return error;
  }
  knownSize_ = size + static_cast<std::int64_t>(text.size());
  lastId_ = id;
  appendPack_ = pack;
  if (adjoining) {
    appendLineStarts_.insert(appendLineStarts_.end(), lineStarts.begin(), lineStarts.end());
  } else {
    appendFirstId_ = firstId;
    appendLineStarts_ = std::move(lineStarts);
  }
  lineCut_ = false;
  for (const JournalEntry& entry : entries.last(std::min(entries.size(), kRecentEntries))) {
    recent_.push_back(entry);
    if (recent_.size() > kRecentEntries) recent_.pop_front();
  }
  return 0;
}

int Journal::Withdraw(std::int64_t fromId) {
  const std::int64_t index = fromId - appendFirstId_;
  if (!file_ || index < 0 || index >= static_cast<std::int64_t>(appendLineStarts_.size())) return EINVAL;
  if (const int error = file_->Lock(0, 0, kJournalLockWaitMs); error != 0) return error;
  const LockHeld held(*file_);
  const std::int64_t size = file_->Size();
  if (size < 0) return static_cast<int>(-size);
  if (size != knownSize_) return EBUSY;
  const std::int64_t start = appendLineStarts_[static_cast<std::size_t>(index)];
  if (const int error = file_->Truncate(static_cast<std::uint64_t>(start)); error != 0) return error;
  knownSize_ = start;
  lastId_ = fromId - 1;
  appendLineStarts_.resize(static_cast<std::size_t>(index));
  while (!recent_.empty() && recent_.back().id >= fromId) recent_.pop_back();
  return 0;
}

std::string JournalProblem(int error) {
  switch (error) {
    case ELOOP: return "TBUSERS.JNL is a symbolic link";
    case EISDIR: return "TBUSERS.JNL is a directory";
    case host::kNotRegularFile: return "TBUSERS.JNL is not a regular file";
    case EWOULDBLOCK: return "TBUSERS.JNL is busy";
    case host::kHardLinkedFile: return "TBUSERS.JNL has more than one name (a hard link)";
    default: return "TBUSERS.JNL: " + host::ErrorText(error);
  }
}

std::string JournalRefusal(int error) { return JournalProblem(error) + ", nothing changed!"; }

JournalContents ReadJournal(host::FileSystem& fs, const std::string& path, bool withBytes) {
  JournalContents contents;
  JournalReader reader(fs, path);
  const std::string name = host::BaseNameOf(path);
  std::size_t lineNumber = 0;
  contents.error = reader.Forward([&](const JournalLine& line) {
    ++lineNumber;
    if (line.text.empty()) return true;
    if (auto entry = ParseJournalEntry(line.text, withBytes); entry && !line.cut) {
      contents.entries.push_back(std::move(*entry));
    } else {
      contents.skipped.push_back(SkippedLineText(name, lineNumber, line.cut));
    }
    return true;
  });
  return contents;
}

std::string SkippedLineText(const std::string& journalName, std::size_t lineNumber, bool cut) {
  return journalName + " line " + std::to_string(lineNumber) + (cut ? " is cut short" : " is not a journal entry") +
         "; skipped";
}

}  // namespace tb
