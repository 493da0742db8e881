#include "maintenance/pack.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/conversions.h"
#include "core/coordination_lock.h"
#include "core/disk_space.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/journal.h"
#include "core/journal_change.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/scoped_popup.h"
#include "core/user_file_lock.h"
#include "core/user_record.h"
#include "host/file_holders.h"
#include "host/path_names.h"
#include "maintenance/pack_files.h"

namespace tb {
namespace {

// Records per read and write: about 64 KB of each file at a time.
constexpr std::int32_t kBlockRecords = 256;
// With the purge declined no two two-digit-year dates lie this far apart.
constexpr std::uint16_t kNoPurgeDays = 64000;

// One temporary being written: records gathered into blocks, each block one write.
class TemporaryWriter {
 public:
  TemporaryWriter(host::FileSystem& fs, std::string path, const std::string& replaced) : path_(std::move(path)) {
    file_ = CreateFreshFile(fs, path_, error_);
    // The new file takes the owner and rights of the one it replaces: the BBS may run as
    // another user than the sysop's cron.
    if (file_) error_ = file_->TakeAccessOf(replaced);
  }

  int Error() const { return error_; }
  const std::string& Path() const { return path_; }

  void Append(const std::uint8_t* record, std::size_t size) {
    pending_.insert(pending_.end(), record, record + size);
  }

  // Writes what is gathered; 0, or the errno (also kept in Error).
  int Write() {
    if (error_ == 0 && !pending_.empty()) {
      error_ = file_->WriteAt(offset_, pending_.data(), pending_.size());
      offset_ += pending_.size();
    }
    pending_.clear();
    return error_;
  }

  // Writes the rest, makes the file durable and closes it (a file system may report a lost
  // write only at the close).
  int Finish() {
    if (Write() == 0) error_ = file_->Sync();
    const int closeError = file_->Close();
    if (error_ == 0) error_ = closeError;
    file_.reset();
    return error_;
  }

 private:
  std::string path_;
  std::unique_ptr<host::File> file_;
  int error_ = 0;
  std::uint64_t offset_ = 0;
  std::vector<std::uint8_t> pending_;
};

// The entries of the users a pack removes, appended to the journal block by block as the
// copy goes (a million users' entries at once take gigabytes) and all before any file is
// replaced; every block continues the first, so that all name the pack's first entry.
class RemovedUsers {
 public:
  RemovedUsers(Journal& journal, std::size_t blockEntries) : journal_(journal), blockEntries_(blockEntries) {
    pending_.reserve(blockEntries_);
  }

  JournalEntry& Add(JournalEntry entry) { return pending_.emplace_back(std::move(entry)); }

  // Appends the gathered entries once a block is full, or with all whatever is gathered; 0,
  // or the errno (the entries of that block are not in the journal then).
  int Write(bool all) {
    if (pending_.empty() || (!all && pending_.size() < blockEntries_)) return 0;
    if (const int error = journal_.Append(pending_, firstId_ != 0); error != 0) return error;
    if (firstId_ == 0) firstId_ = pending_.front().id;
    appended_ += pending_.size();
    pending_.clear();
    return 0;
  }

  // Takes what went in out of the journal again: the pack they describe did not happen. An
  // empty text, or what stays behind and why.
  std::string Withdraw() {
    pending_.clear();
    if (appended_ == 0) return {};
    const int error = journal_.Withdraw(firstId_);
    if (error == 0) {
      appended_ = 0;
      firstId_ = 0;
      return {};
    }
    return "; TBUSERS.JNL keeps its " + NumberText(static_cast<std::int32_t>(appended_)) + " entries: " +
           (error == EBUSY ? std::string("another entry follows them") : host::ErrorText(error));
  }

 private:
  Journal& journal_;
  std::size_t blockEntries_;
  std::vector<JournalEntry> pending_;
  std::int64_t firstId_ = 0;  // the pack's first entry, once a block is in
  std::size_t appended_ = 0;
};

// The days since a record's last call, from the date part of lastTimeOn.
double DaysSinceLastCall(const std::uint8_t* record, double today) {
  return today - DayNumber(StringAt(record, user_field::kLastTimeOn).substr(0, 8));
}

// Copies the pairs that stay to the two temporaries and flushes them. An empty text, or why
// the copy failed.
std::string WriteKeptRecords(Program& p, TemporaryWriter& users, TemporaryWriter& messages, std::uint16_t days,
                             std::int32_t& purged, RemovedUsers& removed) {
  const auto failure = [](const TemporaryWriter& file) {
    return host::BaseNameOf(file.Path()) + ": " + host::ErrorText(file.Error());
  };
  if (users.Error() != 0) return failure(users);
  if (messages.Error() != 0) return failure(messages);

  const double today = DayNumber(TodayText(p.clock));
  std::vector<std::uint8_t> userBlock(kBlockRecords * kUserRecordSize);
  std::vector<std::uint8_t> messageBlock(kBlockRecords * kLastMessageRecordSize);
  p.userFile.Seek(0);
  p.lastMessageFile.Seek(0);
  std::int32_t index = 0;
  for (;;) {
    const std::int32_t n = p.userFile.ReadRecords(userBlock.data(), kBlockRecords);
    if (n < 0) return "TBUSERS.DAT: " + host::ErrorText(p.userFile.LastError());
    if (n == 0) break;
    // The two files advance together: record i of the one belongs to record i of the other.
    const std::int32_t m = p.lastMessageFile.ReadRecords(messageBlock.data(), n);
    if (m < 0) return "TBUSERS.MSG: " + host::ErrorText(p.lastMessageFile.LastError());
    if (m < n) return "TBUSERS.MSG is shorter than TBUSERS.DAT";
    for (std::int32_t i = 0; i < n; ++i) {
      const std::uint8_t* user = &userBlock[static_cast<std::size_t>(i) * kUserRecordSize];
      if (user[user_offsets::kDeleted] == 0 && DaysSinceLastCall(user, today) < days) {
        users.Append(user, kUserRecordSize);
        messages.Append(&messageBlock[static_cast<std::size_t>(i) * kLastMessageRecordSize], kLastMessageRecordSize);
      } else {
        ++purged;
        // The removed pair goes into the journal whole, so that it can be brought back.
        UserRecordBytes userBytes;
        std::copy_n(user, kUserRecordSize, userBytes.begin());
        JournalEntry& entry = removed.Add(ChangeEntry(p, "pack", index + i, &userBytes, nullptr));
        entry.msg.emplace();
        std::copy_n(&messageBlock[static_cast<std::size_t>(i) * kLastMessageRecordSize], kLastMessageRecordSize,
                    entry.msg->begin());
        entry.pack = kPackOfThisAppend;
      }
    }
    if (users.Write() != 0) return failure(users);
    if (messages.Write() != 0) return failure(messages);
    if (const int error = removed.Write(false); error != 0) return JournalProblem(error);
    index += n;
  }
  if (users.Finish() != 0) return failure(users);
  if (messages.Finish() != 0) return failure(messages);
  return {};
}

// Writes the packed pair and puts it in place. An empty text, or why nothing was changed.
std::string WritePackedFiles(Program& p, std::uint16_t days, std::size_t journalBlock, std::int32_t& purged) {
  const std::string directory = p.DataDirectory();
  // Temporaries of an earlier run that did not end are dealt with first (one killed half-way
  // through its exchanges is put back), then made anew under the upper-case names.
  RecoverInterruptedPack(p.fs, PackFilesIn(p.fs, directory));
  PackFiles files = PackFilesIn(p.fs, directory);

  std::string failure;
  RemovedUsers removed(p.journal, journalBlock);
  {
    TemporaryWriter users(p.fs, files.newUserFile, files.userFile);
    TemporaryWriter messages(p.fs, files.newLastMessageFile, files.lastMessageFile);
    failure = WriteKeptRecords(p, users, messages, days, purged, removed);
  }
  // The users removed are in the journal before the files are replaced: a pack whose entries
  // cannot be written does not happen, and one that fails takes back those written.
  if (failure.empty()) {
    if (const int error = removed.Write(true); error != 0) failure = JournalProblem(error);
  }
  if (!failure.empty()) {
    failure += removed.Withdraw();
    RecoverInterruptedPack(p.fs, files);
    return failure;
  }
  std::string failedPath;
  if (const int error = ReplaceBothFiles(p.fs, files, failedPath); error != 0) {
    return host::BaseNameOf(failedPath) + ": " + PackErrorText(error);
  }
  return {};
}

void ReopenPackedFile(RecordFile& file, const std::string& path, std::size_t recordSize) {
  if (const int error = file.Open(path, recordSize); error != 0) FailOnFile(path, error);
}

void ReportPurged(Program& p, std::int32_t purged) {
  const ScopedPopup popup(p, 26, 17, 54, 21, kRed, "Pack User File");
  if (!popup.Open()) return;
  p.console.GoTo(3, 2);
  p.console.Write("Purged " + NumberText(purged) + " record(s)!\a");
  p.console.WriteLine();
  p.console.Delay(2500);
}

void EndPack(Program& p) {
  FlushKeyboard(p);
  SetCursorVisible(p, true);
}

// A pack renumbers every record: a board (or any program) that has the files open goes on
// with the old numbers. The sysop is told who has them, and decides; no one: no question.
bool NoOneElseOrPackAnyway(Program& p) {
  const char* const names[] = {"TBUSERS.DAT", "TBUSERS.MSG"};
  const std::vector<std::vector<host::FileHolder>> holdersOf =
      host::OtherProcessesHolding(std::vector<std::string>{p.names.userFile, p.names.lastMessageFile});
  for (std::size_t file = 0; file < holdersOf.size(); ++file) {
    const std::vector<host::FileHolder>& holders = holdersOf[file];
    if (holders.empty()) continue;
    const char* const name = names[file];
    // The command name is the other process's own choice: no control character of it reaches
    // the screen.
    StatusMessage(p, std::string(name) + " is in use by " + LineSafeText(holders.front().program) + " (pid " +
                         std::to_string(holders.front().pid) + "): pack anyway? [y/N] ");
    return AskYesNo(p, false);
  }
  return true;
}

}  // namespace

void PackUserFile(Program& p, std::size_t journalBlock) {
  const std::int64_t spaceNeeded = p.fs.FileSize(p.names.userFile).value_or(0) +
                                   p.fs.FileSize(p.names.lastMessageFile).value_or(0);
  if (!RoomToBuild(p, p.names.userFile, spaceNeeded, "There is not enough disk space to perform pack!\a", true)) {
    EndPack(p);
    return;
  }
  if (!NoOneElseOrPackAnyway(p)) {
    EndPack(p);
    return;
  }

  std::uint16_t days = kNoPurgeDays;
  StatusMessage(p, "Would you like to purge inactive users? [Y/n] ");
  if (AskYesNo(p, true)) {
    // An empty reply, Esc or one that is no number abandons the pack as 0 does.
    const std::int32_t reply = PromptNumber(p, "Purge users that haven't called for how many days?", 4, 0);
    if (reply == 0) return;
    days = static_cast<std::uint16_t>(reply);
  }

  // No other tbusers works on the files from here until the new index is in place (taken only
  // now, so that the questions keep nobody waiting); the pack packs the live files, whatever
  // another tbusers put in place since this one opened them.
  const CoordinationLock coordination = CoordinationLock::Exclusive(p, "Pack", true);
  if (!coordination.Held()) {
    EndPack(p);
    return;
  }
  // The BBS changes no user while the file is copied and replaced, and the copy sees every
  // record written before.
  UserFileLock lock = UserFileLock::OnWholeFile(p, "Pack", true);
  if (!lock.Held()) {
    EndPack(p);
    return;
  }
  p.userFile.Forget();
  p.lastMessageFile.Forget();

  SetCursorVisible(p, false);
  ScopedPopup popup(p, 26, 17, 54, 22, kRed, "Pack User File");
  if (popup.Open()) {
    p.console.GoTo(3, 2);
    p.console.Write("Packing User File!");
    p.console.WriteLine();
    p.console.Write("   Please stand by...");
  }
  p.console.Flush();

  const std::int32_t userPosition = p.userFile.Position();
  const std::int32_t messagePosition = p.lastMessageFile.Position();
  std::int32_t purged = 0;
  const std::string failure = WritePackedFiles(p, days, journalBlock, purged);
  popup.Close();
  if (!failure.empty()) {
    // The old files are still the open ones, untouched; the editor goes on with them.
    p.userFile.Seek(userPosition);
    p.lastMessageFile.Seek(messagePosition);
    StatusMessage(p, "Pack failed (" + failure + "), nothing changed!\a");
    p.console.Delay(3000);
    EndPack(p);
    return;
  }

  // The lock is on the old file, which is gone now; the rebuild takes its own on the new one.
  lock.Release();
  ReopenPackedFile(p.userFile, p.names.userFile, kUserRecordSize);
  ReopenPackedFile(p.lastMessageFile, p.names.lastMessageFile, kLastMessageRecordSize);
  BuildPointerFile(p, true);
  if (purged > 0) ReportPurged(p, purged);
  EndPack(p);
}

}  // namespace tb
