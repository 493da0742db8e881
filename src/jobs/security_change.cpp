// The security change of "/C": every user whose subscription has run out gets the given
// security level, rewritten in place in TBUSERS.DAT and logged to TBUSERS.CHG.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/board_files.h"
#include "core/conversions.h"
#include "core/journal_change.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/text_output.h"
#include "core/user_file_lock.h"
#include "jobs/job_selection.h"
#include "jobs/jobs.h"
#include "jobs/subscription_age.h"
#include "jobs/user_scan.h"

namespace tb {
namespace {

constexpr std::int64_t kEndOfFileBlock = 128;
// About 1 MB of journal an append (kSecurityChangesPerAppend users); a found user waits at most
// a quarter of a second (and no lock is held meanwhile) before its record is locked, read again
// and changed.
constexpr std::int64_t kAppendWaitMs = 250;
constexpr char kEndOfFile = '\x1a';

// Where appending to a DOS text file starts: at the first 1Ah end-of-file mark within its last
// 128 bytes, else at its end. Nothing behind that point is cut off.
std::uint64_t AppendOffset(host::File& file, const std::string& path) {
  const std::int64_t size = file.Size();
  if (size < 0) FailOnFile(path, static_cast<int>(-size));
  const std::int64_t tailStart = std::max<std::int64_t>(0, size - kEndOfFileBlock);
  char tail[kEndOfFileBlock];
  const std::int64_t got =
      file.ReadAt(static_cast<std::uint64_t>(tailStart), tail, static_cast<std::size_t>(size - tailStart));
  if (got < 0) FailOnFile(path, static_cast<int>(-got));
  const char* mark = std::find(tail, tail + got, kEndOfFile);
  if (mark != tail + got) return static_cast<std::uint64_t>(tailStart + (mark - tail));
  return static_cast<std::uint64_t>(size);
}

// TBUSERS.CHG of the data directory (path), opened for appending; created (upper case) only
// when there is none, so an existing log is never truncated. A link there is refused: the
// log is written only as the file it is, never as whatever a link names. True when this run
// made the file.
bool OpenLog(Program& p, const std::string& path, TextOutput& log) {
  int error = 0;
  std::unique_ptr<host::File> file = p.fs.Open(path, host::OpenMode::CreateNew, error);
  const bool created = file != nullptr;
  // Every account of the board appends to the log whoever made it first, root or a member of
  // a group that shares the board.
  if (created) GiveToBoard(*file, p.names.userFile);
  if (!created) file = p.fs.Open(path, host::OpenMode::Append, error);
  if (!file) RefuseLog(p, path, error);
  const std::uint64_t offset = AppendOffset(*file, path);
  log.Attach(std::move(file), path, offset);
  return created;
}

void ChangeExpiredUsers(Program& p, std::int16_t level, TextOutput& log) {
  const std::string todayText = TodayText(p.clock);
  SubscriptionAges ages(todayText);
  const std::string logTail = " to " + NumberText(level) + " on " + todayText;

  const auto expired = [&](const std::uint8_t* bytes) {
    const std::int32_t subscriptionDate = Int32At(bytes, user_field::kSubscriptionDate);
    return SubscriptionExpired(ages, subscriptionDate);
  };
  bool busy = false;
  // The changes go into the journal with one append before any of their records is written,
  // and each append waits for the disk to flush it: the users found in many blocks share one
  // append (kSecurityChangesPerAppend of them, or what kAppendWaitMs found). A user found is
  // locked and read again only when its batch is made, so the record's bytes are as fresh as
  // with one block at a time; each record keeps its lock until its change is made.
  struct Change {
    std::int32_t n;
    UserFileLock lock;
    UserRecordBytes now;
    UserRecordBytes changed;
  };
  std::vector<Change> pending;
  const auto makeChanges = [&] {
    std::vector<JournalEntry> entries;
    for (const Change& c : pending) {
      if (c.now != c.changed) entries.push_back(ChangeEntry(p, "job /C", c.n, &c.now, &c.changed));
    }
    if (const int error = p.journal.Append(entries); error != 0) {
      p.console.WriteLine(JournalRefusal(error));
      FailOnFile(p.journal.Path(), error);
    }
    // A change not made (a full disk took the log's line or the record) takes its entry and
    // those of the batch behind it out of the journal again; a record that may be half
    // written keeps its entry.
    std::size_t made = 0;       // the changes done, in the order of pending
    bool recordAsItWas = true;  // the change that failed left its record untouched
    const auto withdrawNotMade = [&] {
      std::size_t entry = 0;
      for (std::size_t i = 0; i < made; ++i) entry += pending[i].now != pending[i].changed ? 1 : 0;
      if (!recordAsItWas) ++entry;
      if (entry >= entries.size()) return;
      if (const int error = p.journal.Withdraw(entries[entry].id); error != 0) {
        p.console.WriteLine("TBUSERS.JNL keeps " + std::to_string(entries.size() - entry) +
                            " entry(ies) of changes not made: " +
                            (error == EBUSY ? std::string("another entry follows them") : host::ErrorText(error)));
      }
    };
    try {
      for (; made < pending.size(); ++made) {
        const Change& c = pending[made];
        const std::string name = LineSafeText(std::string(StringAt(c.now.data(), user_field::kUserName)));
        p.console.WriteLine("Changing security level of " + name);
        const std::uint64_t logEnd = log.End();
        log.WriteLine("Changed security of " + name + logTail);
        // The line reaches the log before the record changes, so no change goes unlogged.
        log.Flush();
        try {
          p.userFile.Seek(c.n);
          p.userFile.Write(c.changed.data());
        } catch (const FatalFileError&) {
          // The change did not happen: the record gets its old bytes back if it can, and the
          // log loses the line that claims it.
          try {
            p.userFile.Seek(c.n);
            p.userFile.Write(c.now.data());
          } catch (const FatalFileError&) {
            recordAsItWas = false;
          }
          log.TakeBackTo(logEnd);
          throw;
        }
      }
    } catch (const FatalFileError&) {
      withdrawNotMade();
      throw;
    }
    pending.clear();
  };
  std::vector<std::int32_t> candidates;
  std::int64_t firstCandidateMs = 0;
  std::int32_t lastChanged = -1;
  UserRecord lastChangedUser;
  const auto changeCandidates = [&] {
    for (const std::int32_t n : candidates) {
      // Under the record's lock, the record as it is on the disk now: another program may
      // have changed it (even renewed the subscription) since it was read.
      UserFileLock lock = UserFileLock::OnRecord(p, n, "Security change", false);
      if (!lock.Held()) {
        busy = true;
        continue;
      }
      UserRecordBytes now;
      if (!p.userFile.ReadFromDisk(n, now.data())) FailOnFile(p.userFile.Path(), p.userFile.LastError());
      if (!expired(now.data())) continue;
      UserRecord user = DecodeUserRecord(now.data());
      user.securityLevel = level;
      UserRecordBytes changed;
      EncodeUserRecord(user, changed.data());
      pending.push_back({n, std::move(lock), now, changed});
      lastChanged = n;
      lastChangedUser = user;
    }
    candidates.clear();
    makeChanges();
  };
  const bool complete = ScanUsers(
      p,
      [&](const std::uint8_t* bytes, std::int32_t n) {
        if (!expired(bytes)) return false;
        if (candidates.empty()) firstCandidateMs = p.clock.MonotonicMs();
        candidates.push_back(n);
        return false;
      },
      [&] {
        // A request to end the run finishes the changes in hand first.
        if (candidates.empty()) return;
        if (candidates.size() < kSecurityChangesPerAppend && p.clock.MonotonicMs() - firstCandidateMs < kAppendWaitMs &&
            host::TerminationRequested() == 0) {
          return;
        }
        changeCandidates();
      });
  // The users found before the end, or before a record that could not be read. The scan's
  // end stays as it left it: the file behind the last record read, and that record in
  // RecordBuffer as this job made it.
  const std::int32_t end = p.userFile.Position();
  if (!candidates.empty()) {
    changeCandidates();
    p.userFile.Seek(end);
  }
  if (lastChanged == end - 1) p.recordBuffer = lastChangedUser;
  EndScanIfTerminationRequested();
  if (!complete) {
    p.console.WriteLine("An error occurred reading TBUSERS.DAT!");
    p.console.WriteLine("Operation halting!");
    log.Close();
    EndProgram(1);
  }
  log.Close();
  // A user whose record another program held keeps the old level until the next run.
  if (busy) EndProgram(1);
}

}  // namespace

void RefuseLog(Program& p, const std::string& path, int error) {
  if (error == ELOOP) p.console.WriteLine(path + " is a symbolic link; the log is not written through it!");
  if (error == host::kHardLinkedFile) {
    p.console.WriteLine(path + " has more than one name (a hard link); the log is not written to it!");
  }
  FailOnFile(path, error);
}

void ChangeExpiredSecurity(Program& p, std::int16_t level) {
  p.console.WriteLine("Reading TBUSERS.DAT...");
  const std::string logPath = p.fs.FindName(p.DataDirectory(), "TBUSERS.CHG");
  bool logCreated = false;
  try {
    TextOutput log;
    logCreated = OpenLog(p, logPath, log);
    ChangeExpiredUsers(p, level, log);
  } catch (...) {
    // A log this run made and never got a line into (a full disk) goes again with the run.
    if (logCreated && p.fs.FileSize(logPath) == std::optional<std::int64_t>(0)) (void)p.fs.Remove(logPath);
    throw;
  }
}

}  // namespace tb
