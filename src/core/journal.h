#pragma once
// TBUSERS.JNL: entries appended in whole lines, each with the next id, and read back. The file
// holds passwords as TBUSERS.DAT does: it is created readable by its owner only (and by the
// group of a TBUSERS.DAT that group may write), and written only as the file it is, never
// through a symbolic link.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/journal_entry.h"
#include "host/file_system.h"

namespace tb {

// An entry whose pack is this takes the id of the first entry of its Append: the entries one
// pack wrote belong together.
inline constexpr std::int64_t kPackOfThisAppend = -1;

class Journal {
 public:
  explicit Journal(host::FileSystem& fs) : fs_(fs) {}

  void SetPath(std::string path);
  const std::string& Path() const { return path_; }

  // Appends the entries, each given the next id of the file, under the journal's own lock, so
  // that two processes appending at once never give out one id twice. A last line cut short
  // (a writer killed mid-line) is ended first. The entries are flushed to the disk before
  // Append returns. 0, or the errno: then the file is as it was
  // and the changes the entries describe must not be made. ELOOP: the name is a symbolic
  // link; kNotRegularFile or EISDIR: not a file; EWOULDBLOCK: another process held it.
  // With continuesLast the entries go on from this process's last Append as part of it: one
  // too many to build in memory at once (a pack's) is appended block by block, its
  // kPackOfThisAppend names the first block's first id, and Withdraw takes back from any of
  // its blocks.
  int Append(std::span<JournalEntry> entries, bool continuesLast = false);
  int Append(JournalEntry& entry) { return Append(std::span<JournalEntry>(&entry, 1)); }

  // Takes the entries of this process's last Append from the one of id fromId on out of the
  // file again, as long as they still end it: the changes they describe were not made (a
  // full disk stopped the job before their records). Under the journal's lock, so nobody's
  // entry goes with them. 0, or the errno; EBUSY: another entry follows them (they stay).
  int Withdraw(std::int64_t fromId);

  // The last entries this process appended, oldest first (a few hundred at most).
  const std::deque<JournalEntry>& Recent() const { return recent_; }
  void Close();

 private:
  // Finds the id of the file's last entry and whether its last line lacks its line break.
  int FindEnd(std::int64_t size);

  host::FileSystem& fs_;
  std::string path_;
  std::unique_ptr<host::File> file_;
  std::int64_t knownSize_ = -1;  // the length after our last append; another's append changes it
  std::int64_t lastId_ = 0;
  bool lineCut_ = false;
  bool createdHere_ = false;  // the file was made by this append
  std::deque<JournalEntry> recent_;
  std::int64_t appendFirstId_ = 0;              // the first id of the last Append
  std::int64_t appendPack_ = 0;                 // what its kPackOfThisAppend stood for
  std::vector<std::int64_t> appendLineStarts_;  // where each of its lines begins
};

// What is wrong with a journal that could not be written or read ("TBUSERS.JNL is a symbolic
// link"), and the same as the reason a change was not made, for row 24 or a job's line.
std::string JournalProblem(int error);
std::string JournalRefusal(int error);

struct JournalContents {
  std::vector<JournalEntry> entries;  // in the order of the file
  std::vector<std::string> skipped;   // a line for each line that is no entry
  int error = 0;                      // the journal could not be read at all: ELOOP, ...
};

// Every entry of the journal at path; no file is an empty journal. Without withBytes the
// entries hold no record bytes.
JournalContents ReadJournal(host::FileSystem& fs, const std::string& path, bool withBytes);

// The line a reader gives for a line of the journal (1, 2, ... from the first) that holds no
// entry: "TBUSERS.JNL line 7 is cut short; skipped".
std::string SkippedLineText(const std::string& journalName, std::size_t lineNumber, bool cut);

}  // namespace tb
