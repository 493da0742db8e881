// Every whole-file operation of tbusers run once for every moment at which a file operation
// can fail: the nth open, read, write, fsync, rename or close, with a full disk (ENOSPC,
// also with the write cut in half) or a failing disk (EIO). After each run the user file
// holds each record as before or as the run made it, every other file is as before or as a
// complete run leaves it (never cut short, never half-replaced), TBUSERS.CHG holds whole lines
// naming exactly the changed records, no temporary file is left, the failure was named and
// the exit code is the error's number (or 1 for a job's own message, 2 for a failed export).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/report_command.h"
#include "core/journal_entry.h"
#include "core/last_message_file.h"
#include "core/pointer_file.h"
#include "core/program_end.h"
#include "core/user_record.h"
#include "editor/editor.h"
#include "listing/listing.h"
#include "maintenance/add_user.h"

namespace tb::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Every file below the data directory by its relative name, but the empty lock file the first
// run makes and every later one keeps.
using Snapshot = std::map<std::string, Bytes>;

Snapshot TakeSnapshot(const std::string& directory) {
  Snapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file() || entry.path().filename() == "TBUSERS.LCK") continue;
    files[std::filesystem::relative(entry.path(), directory).string()] = ReadFileBytes(entry.path().string());
  }
  return files;
}

std::optional<Bytes> Find(const Snapshot& files, const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

UserRecord Subscriber(const std::string& name, std::int32_t subscriptionDate) {
  UserRecord u = MakeUser(name);
  u.subscriptionDate = subscriptionDate;
  return u;
}

// On the fake clock's 06-30-90: two expired (366 days and more), two due within 30 days.
std::vector<UserRecord> Users() {
  return {Subscriber("Ann Expired", PackedDate(6, 29, 1989)), Subscriber("Bob Due", PackedDate(7, 15, 1989)),
          Subscriber("Cy Current", PackedDate(1, 1, 1990)), Subscriber("Di Expired", PackedDate(1, 2, 1989)),
          Subscriber("Ed Due", PackedDate(7, 20, 1989))};
}

// What of an operation's files a crash must find whole.
enum class Durability {
  kFlushed,       // every file it replaces is flushed before its rename
  kInPlace,       // it writes records in place, unflushed: a crash may keep the old ones
};

// One whole-file operation: the files it starts from, how it runs, what it may leave.
struct Operation {
  const char* name;
  std::vector<std::string> arguments;  // of the run; none: the record editor's start-up
  std::function<void(const std::string& directory)> prepare;
  std::string keys;  // answers to start-up's questions
  // Runs it in the prepared run (by default the whole program); its exit code.
  std::function<int(StartUpRun&)> run;
  std::string laterKeys = {};  // keys the sysop types once the program waits for them
  int failureCode = 0;         // the exit code of any failure (0: the error's number, or 1)
  Durability durability = Durability::kFlushed;
};

int RunWhole(StartUpRun& run) { return run.Run(); }

// Runs a routine of an open program state as the whole program would end it.
int RunRebuild(StartUpRun& run, const std::function<void(Program&)>& rebuild) {
  try {
    StartUpChecks(run.P());
    rebuild(run.P());
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  } catch (const FatalFileError& error) {
    run.fatalLine = error.what();
    return error.error;
  }
  return 0;
}

// tbusers --export with these arguments; what it says on standard error is its fatal line.
std::function<int(StartUpRun&)> Export(std::vector<std::string> arguments) {
  return [arguments](StartUpRun& run) {
    ::testing::internal::CaptureStderr();
    const int code = RunReportCommand(run.fs, arguments);
    run.fatalLine = ::testing::internal::GetCapturedStderr();
    return code;
  };
}

void WriteOldDisplayFiles(const std::string& directory) {
  WriteFileBytes(directory + "/BULL.BBS", {'o', 'l', 'd'});
  WriteFileBytes(directory + "/BULL.CLR", {'o', 'l', 'd', 'c'});
  std::filesystem::create_directory(directory + "/disp");
  WriteFileBytes(directory + "/disp/2.BBS", {'o', 'l', 'd', 'n'});
  const std::string log = "Changed security of Old Entry to 9 on 01-01-90\r\n";
  WriteFileBytes(directory + "/TBUSERS.CHG", Bytes(log.begin(), log.end()));
}

std::vector<Operation> Operations() {
  auto files = [](int pointers, int messages) {
    return [=](const std::string& directory) {
      WriteDataFiles(directory, Users(), pointers, messages);
      WriteOldDisplayFiles(directory);
    };
  };
  // An index of the right length holding other names: the rebuild has something to mend.
  auto stalePointers = [files](const std::string& directory) {
    files(kOnePerUser, kOnePerUser)(directory);
    WriteFileBytes(directory + "/TBUSERS.PTR",
                   EncodePointers({MakeUser("Stale Name")}, static_cast<int>(Users().size())));
  };
  auto exportOver = [files](const std::string& directory) {
    files(kOnePerUser, kOnePerUser)(directory);
    WriteFileBytes(directory + "/USERS.CSV", {'o', 'l', 'd', '\r', '\n'});
  };
  auto rebuild = [](std::function<void(Program&)> build) {
    return [build](StartUpRun& run) { return RunRebuild(run, build); };
  };
  return {
      {"statistics bulletin", {"/S", "BULL"}, files(kOnePerUser, kOnePerUser), "", RunWhole},
      {"notices", {"/N", "30", "disp"}, files(kOnePerUser, kOnePerUser), "", RunWhole},
      {"security change", {"/C", "5"}, files(kOnePerUser, kOnePerUser), "", RunWhole, "", 0, Durability::kInPlace},
      {"start-up rebuilds", {}, files(2, 7), "YY", rebuild([](Program&) {})},
      {"start-up creation of the companions", {}, files(kNotWritten, kNotWritten), "YY", rebuild([](Program&) {})},
      {"interactive pointer rebuild", {}, stalePointers, "",
       rebuild([](Program& p) { BuildPointerFile(p, true); })},
      {"interactive last-message rebuild", {}, files(kOnePerUser, kOnePerUser), "",
       rebuild([](Program& p) { BuildLastMessageFile(p, true); })},
      {"last-message rebuild without links (the old file copied)", {}, files(kOnePerUser, kOnePerUser), "",
       [](StartUpRun& run) {
         run.fs.linkError = EPERM;
         return RunRebuild(run, [](Program& p) { BuildLastMessageFile(p, true); });
       }},
      {"adding a user", {}, files(kOnePerUser, kOnePerUser), "",
       rebuild([](Program& p) {
         Editor e{p};
         AddUser(e);
       }), "mary jones\rysecret\ry\r\r\r\r", 0, Durability::kInPlace},
      {"listing to disk", {}, files(kOnePerUser, kOnePerUser), "",
       rebuild([](Program& p) { SortUsersFile(p, ListingOutput::Disk); }), " "},
      {"export to a new file", {}, files(kOnePerUser, kOnePerUser), "",
       Export({"--export", "json", "USERS.JSON"}), "", 2},
      {"export over an old file", {}, exportOver, "",
       Export({"--export", "csv", "--with-passwords", "USERS.CSV"}), "", 2},
  };
}

struct Outcome {
  int code = 0;
  std::string fatalLine;
  std::string plain;
  std::string statusRow;  // row 24 as the run left it
  Snapshot files;
  bool faultHappened = false;
};

Outcome RunOnce(const Operation& operation, const FileFault& fault) {
  StartUpRun run(operation.arguments);
  operation.prepare(run.dir.Path());
  run.Type(operation.keys);
  if (!operation.laterKeys.empty()) run.Later(operation.laterKeys);
  run.fs.Fail(fault);
  Outcome outcome;
  outcome.code = operation.run(run);
  outcome.faultHappened = run.fs.FaultHappened();
  outcome.statusRow = run.Row(24);
  // The program state goes first, so that every file it holds is closed.
  ExitHandler(run.P());
  outcome.fatalLine = run.fatalLine;
  outcome.plain = run.Plain();
  outcome.files = TakeSnapshot(run.dir.Path());
  return outcome;
}

// The records of TBUSERS.DAT, each as before or as after; the names of those changed.
std::set<std::string> ChangedUsers(const Bytes& before, const Bytes& after, const Bytes& now) {
  std::set<std::string> changed;
  EXPECT_EQ(now.size(), before.size());
  for (std::size_t at = 0; at + kUserRecordSize <= std::min(now.size(), before.size()); at += kUserRecordSize) {
    const Bytes record(now.begin() + at, now.begin() + at + kUserRecordSize);
    const Bytes old(before.begin() + at, before.begin() + at + kUserRecordSize);
    const Bytes made(after.begin() + at, after.begin() + at + kUserRecordSize);
    EXPECT_TRUE(record == old || record == made) << "record " << at / kUserRecordSize << " is neither";
    if (record != old) changed.insert(DecodeUserRecord(record.data()).userName.Text());
  }
  return changed;
}

void ExpectSound(const Outcome& o, const Snapshot& before, const Snapshot& after, const FileFault& fault,
                 int failureCode) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : before) names.insert(name);
  for (const auto& [name, bytes] : after) names.insert(name);
  for (const auto& [name, bytes] : o.files) {
    EXPECT_TRUE(names.count(name)) << "left behind: " << name;
  }
  std::set<std::string> changed;
  const std::optional<Bytes> users = Find(o.files, "TBUSERS.DAT");
  const std::optional<Bytes> oldUsers = Find(before, "TBUSERS.DAT");
  const std::optional<Bytes> newUsers = Find(after, "TBUSERS.DAT");
  if (!users) {
    ADD_FAILURE() << "TBUSERS.DAT is gone";
  } else if (users->size() == oldUsers->size() && newUsers->size() == oldUsers->size()) {
    // A change in place (/C): record by record as before or as after.
    changed = ChangedUsers(*oldUsers, *newUsers, *users);
  } else {
    // An addition: the whole file as before or with the new user.
    EXPECT_TRUE(users == oldUsers || users == newUsers) << users->size() << " bytes";
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::optional<Bytes> now = Find(o.files, name);
    const std::optional<Bytes> old = Find(before, name);
    const std::optional<Bytes> made = Find(after, name);
    if (name == "TBUSERS.DAT") continue;
    if (name == "TBUSERS.JNL") {
      // Whole entries, in the order of the file: one for each record changed, then at most the
      // others whose entries went in with them, before a fault stopped their records.
      std::vector<std::string> journaled;
      const std::string text = now ? Text(*now) : "";
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a cut entry: " << text.substr(at);
        const std::optional<JournalEntry> entry = ParseJournalEntry(text.substr(at, end - at));
        ASSERT_TRUE(entry.has_value()) << text.substr(at, end - at);
        journaled.push_back(entry->name);
        at = end + 1;
      }
      std::vector<std::string> expected, meant;
      const bool addition = oldUsers && newUsers && newUsers->size() > oldUsers->size();
      for (std::size_t i = 0; i < Users().size(); ++i) {
        const std::string user = Users()[i].userName.Text();
        if (changed.count(user)) expected.push_back(user);
        const auto at = static_cast<std::ptrdiff_t>(i * kUserRecordSize);
        if (!addition && oldUsers && newUsers &&
            !std::equal(oldUsers->begin() + at, oldUsers->begin() + at + kUserRecordSize, newUsers->begin() + at)) {
          meant.push_back(user);
        }
      }
      if (addition) meant.push_back("Mary Jones");
      if (addition && users == newUsers) expected.push_back("Mary Jones");
      EXPECT_TRUE(expected.size() <= journaled.size() && journaled.size() <= meant.size() &&
                  std::equal(expected.begin(), expected.end(), journaled.begin()) &&
                  std::equal(journaled.begin(), journaled.end(), meant.begin()))
          << journaled.size() << " entries for " << expected.size() << " changes";
      continue;
    }
    if (name == "TBUSERS.CHG") {
      // The old lines, then one whole line for each record changed, in the order of the file.
      ASSERT_TRUE(now.has_value());
      const std::string log = Text(*now);
      ASSERT_EQ(log.rfind(Text(*old), 0), 0u) << log;
      std::string expected = Text(*old);
      for (const UserRecord& u : Users()) {
        if (changed.count(u.userName.Text())) expected += "Changed security of " + u.userName.Text() + " to 5 on 06-30-90\r\n";
      }
      EXPECT_EQ(log, expected);
      continue;
    }
    EXPECT_TRUE(now == old || now == made) << "neither as before nor complete ("
                                           << (now ? std::to_string(now->size()) + " bytes" : "missing") << ")";
  }
  // Said and ended as the design gives: a fatal file error names its file and ends with the
  // error's number; a job's own message ends with 1; an editor function says it on row 24. A
  // failure of what a job does not need (TBUSERS.MSG) may pass unremarked, but then the job's
  // result is complete.
  if (failureCode != 0 && o.code != 0) {
    // A command of its own: its one failure code, and the failure named on standard error.
    EXPECT_EQ(o.code, failureCode);
    EXPECT_EQ(o.fatalLine.rfind("tbusers: ", 0), 0u) << o.fatalLine;
    EXPECT_NE(o.fatalLine.find(host::ErrorText(fault.error)), std::string::npos) << o.fatalLine;
  } else if (o.code == 0 && o.files == before) {
    // An editor function that failed says so on row 24 and goes on.
    EXPECT_NE(o.statusRow.find(host::ErrorText(fault.error)), std::string::npos) << o.statusRow;
  } else if (o.code == 0) {
    EXPECT_EQ(o.files, after);
  } else if (o.code == fault.error) {
    EXPECT_NE(o.fatalLine, "");
  } else {
    EXPECT_EQ(o.code, 1) << o.fatalLine;
    EXPECT_NE(o.plain.find("rror"), std::string::npos) << o.plain;
  }
}

TEST(FailurePoints, EveryWholeFileOperationIsCompleteOrAsBeforeAfterEveryFault) {
  const FileFault kinds[] = {
      {FileOperation::Open, 0, ENOSPC},  {FileOperation::Open, 0, EIO},    {FileOperation::Read, 0, EIO},
      {FileOperation::Write, 0, ENOSPC}, {FileOperation::Write, 0, ENOSPC, true}, {FileOperation::Write, 0, EIO},
      {FileOperation::Sync, 0, EIO},     {FileOperation::Rename, 0, EIO},  {FileOperation::Close, 0, EIO},
  };
  int points = 0;
  for (const Operation& operation : Operations()) {
    SCOPED_TRACE(operation.name);
    const Snapshot before = [&] {
      StartUpRun run(operation.arguments);
      operation.prepare(run.dir.Path());
      return TakeSnapshot(run.dir.Path());
    }();
    const Outcome clean = RunOnce(operation, {});
    ASSERT_EQ(clean.code, 0) << clean.fatalLine << clean.plain;
    ASSERT_NE(clean.files, before) << "the operation changes nothing";
    // A sweep that meets no operation of a kind (no fsync of a file it writes, say) has not
    // covered it: every kind swept must have failed at least once.
    std::array<int, kFileOperations> faultsOfKind{};
    const int pointsBefore = points;
    for (FileFault fault : kinds) {
      for (fault.nth = 1;; ++fault.nth) {
        SCOPED_TRACE(::testing::Message() << "the " << fault.nth << ". " << FileOperationName(fault.operation)
                                          << " fails with " << host::ErrorText(fault.error)
                                          << (fault.shortWrite ? ", half written" : ""));
        const Outcome o = RunOnce(operation, fault);
        if (!o.faultHappened) {
          EXPECT_EQ(o.files, clean.files);
          break;
        }
        ++points;
        ++faultsOfKind[static_cast<std::size_t>(fault.operation)];
        ExpectSound(o, before, clean.files, fault, operation.failureCode);
        ASSERT_LT(fault.nth, 500) << "no end to the operations";
      }
    }
    for (const FileFault& kind : kinds) {
      // Records written in place are neither flushed nor renamed, and their files stay open.
      const FileOperation o = kind.operation;
      if (operation.durability == Durability::kInPlace &&
          (o == FileOperation::Rename || o == FileOperation::Sync || o == FileOperation::Close)) {
        continue;
      }
      EXPECT_GT(faultsOfKind[static_cast<std::size_t>(kind.operation)], 0)
          << "no " << FileOperationName(kind.operation) << " of the operation went through the failing file layer";
    }
    std::printf("%s: %d failure points\n", operation.name, points - pointsBefore);
  }
  std::printf("failure points tried: %d\n", points);
}

// What a crash at a moment of the run leaves: each file as before or as the run made it (the
// user file record by record, TBUSERS.CHG and TBUSERS.JNL the old lines and then whole lines of the run);
// a temporary may be left for the next start to remove.
void ExpectOldOrNew(const DiskState& state, const Snapshot& before, const Snapshot& after) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : before) names.insert(name);
  for (const auto& [name, bytes] : after) names.insert(name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::optional<Bytes> now = Find(state, name);
    const std::optional<Bytes> old = Find(before, name);
    const std::optional<Bytes> made = Find(after, name);
    if (old && !now) {
      ADD_FAILURE() << "gone";
    } else if (name == "TBUSERS.DAT" && now && made && now->size() == old->size() && made->size() == old->size()) {
      (void)ChangedUsers(*old, *made, *now);
    } else if ((name == "TBUSERS.CHG" || name == "TBUSERS.JNL") && now && made) {
      // Logs appended in whole lines: the old ones, then a part of the run's.
      const std::string log = Text(*now), full = Text(*made);
      EXPECT_EQ(full.rfind(log, 0), 0u) << log;
      EXPECT_TRUE(log.size() >= (old ? old->size() : 0) && (log.empty() || log.back() == '\n')) << log;
    } else {
      EXPECT_TRUE(now == old || now == made) << "neither as before nor complete ("
                                             << (now ? std::to_string(now->size()) + " bytes" : "missing") << ")";
    }
  }
}

TEST(CrashPoints, EveryWholeFileOperationLeavesEachFileOldOrNewAtEveryCrash) {
  for (const Operation& operation : Operations()) {
    SCOPED_TRACE(operation.name);
    StartUpRun run(operation.arguments);
    operation.prepare(run.dir.Path());
    const Snapshot before = TakeSnapshot(run.dir.Path());
    run.Type(operation.keys);
    if (!operation.laterKeys.empty()) run.Later(operation.laterKeys);
    run.fs.WatchForCrashes(run.dir.Path());
    CrashModel& crashes = *run.fs.Crashes();
    std::set<DiskState> states;
    int version = -1, points = 0;
    std::size_t mostPending = 0;
    // A crash just before each operation of the run, and one once it is over.
    const auto crashHere = [&] {
      ++points;
      if (crashes.Version() == version) return;
      version = crashes.Version();
      mostPending = std::max(mostPending, crashes.PendingChanges());
      states.merge(crashes.CrashStates());
    };
    run.fs.beforeOperation = [&](FileOperation) { crashHere(); };
    ASSERT_EQ(operation.run(run), 0) << run.fatalLine << run.Plain();
    run.fs.beforeOperation = nullptr;
    ExitHandler(run.P());
    crashHere();
    const Snapshot after = TakeSnapshot(run.dir.Path());
    ASSERT_NE(after, before);
    for (const DiskState& state : states) ExpectOldOrNew(state, before, after);
    // Once the run is over, what it replaced is on the disk: a crash then keeps it (the logs are
    // appended unflushed, and records written in place may be old, as above).
    for (const DiskState& state : crashes.CrashStates()) {
      for (const auto& [name, made] : after) {
        if (operation.durability == Durability::kInPlace || name == "TBUSERS.CHG" || name == "TBUSERS.JNL") continue;
        EXPECT_EQ(Find(state, name), made) << name << " is not as the finished run left it";
      }
    }
    // The sweep saw what it is about: names changed and not yet flushed, files flushed before
    // them; or, in place, records a crash may keep old.
    if (operation.durability == Durability::kInPlace) {
      EXPECT_NE(Find(after, "TBUSERS.DAT"), Find(before, "TBUSERS.DAT"));
      for (const DiskState& state : states) EXPECT_EQ(Find(state, "TBUSERS.DAT"), Find(before, "TBUSERS.DAT"));
    } else {
      EXPECT_GT(mostPending, 0u);
      EXPECT_GT(states.size(), 1u);
      EXPECT_GT(crashes.FilesSynced(), 0);
    }
    std::printf("%s: %d crash points, %zu states, %d files and %d directories flushed, at most %zu changes pending\n",
                operation.name, points, states.size(), crashes.FilesSynced(), crashes.DirectoriesSynced(), mostPending);
  }
}

}  // namespace
}  // namespace tb::test
