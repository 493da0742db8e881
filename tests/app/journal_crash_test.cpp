// A crash of the machine at any moment of a change the journal records: a field committed in
// the editor, F3's pack, --undo and --restore. Writes not yet flushed may reach the disk in
// part, in the order they were made (an append cut in half too). Whatever a crash leaves,
// TBUSERS.JNL holds whole entries but for a last line cut short, which its reader skips, and
// every change that reached TBUSERS.DAT has its entry there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "core/journal.h"
#include "core/user_record.h"

namespace tb::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<UserRecord> Users() {
  std::vector<UserRecord> users{MakeUser("Ann Able"), MakeUser("Bob Baker"), MakeUser("Cy Carter"),
                                MakeUser("Di Dean")};
  users[1].deleted = 1;  // F3 packs him away
  return users;
}

// Whole records of a user file's bytes (a record cut short at its end is no record).
std::vector<Bytes> RecordsOf(const Bytes& file) {
  std::vector<Bytes> records;
  for (std::size_t at = 0; at + kUserRecordSize <= file.size(); at += kUserRecordSize) {
    records.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + kUserRecordSize));
  }
  return records;
}

Bytes BytesOf(const std::optional<UserRecordBytes>& record) {
  return record ? Bytes(record->begin(), record->end()) : Bytes();
}

// Keys as the sysop types them, each group once the program waits for a key.
using Keys = std::vector<std::string>;
// The editor's keys: security level of record 1 to 30, then quit.
const Keys kEdit{"s", "30\r", "q"};
// F3, pack without purging inactive users (Bob is marked for deletion), then quit.
const Keys kPack{std::string("\0=", 2), "Y", "N", "q"};

struct JournaledChange {
  const char* name;
  Keys preparation;  // of an editor run that leaves the journal the change needs
  std::vector<std::string> arguments;
  Keys keys;  // of the change's own run, when it is the editor
};

// Runs tbusers on the files in directory (keys typed as it waits); its exit code.
int RunIn(const std::string& directory, const std::vector<std::string>& arguments, const Keys& keys,
          const std::function<void(StartUpRun&)>& watch = nullptr) {
  StartUpRun run(arguments);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::filesystem::copy_file(entry.path(), run.File(entry.path().filename().string()));
  }
  for (const std::string& group : keys) run.Later(group);
  if (watch) watch(run);
  const int code = run.Run();
  run.fs.beforeOperation = nullptr;
  ExitHandler(run.P());
  for (const auto& entry : std::filesystem::directory_iterator(run.dir.Path())) {
    if (entry.path().filename() == "TBUSERS.LCK") continue;
    std::filesystem::copy_file(entry.path(), directory + "/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return code;
}

// What the sweep saw of a crash state; counted so that a sweep that met none of them fails.
struct Seen {
  int changeLanded = 0;  // a state whose TBUSERS.DAT holds the change, or a part of it
  int lineCut = 0;       // a state whose journal ends in a line cut short
};

// The journal of a crash state as its reader takes it, and the change's entries in it.
void ExpectSound(const DiskState& state, const Bytes& usersBefore, std::size_t entriesBefore, Seen& seen) {
  TempDir dir;
  WriteDiskState(state, dir.Path());
  host::PosixFileSystem fs;
  const JournalContents journal = ReadJournal(fs, dir.File("TBUSERS.JNL"), true);
  ASSERT_EQ(journal.error, 0);
  // Whole entries; at most the last line is cut short, and then skipped.
  ASSERT_LE(journal.skipped.size(), 1u);
  if (!journal.skipped.empty()) {
    EXPECT_NE(journal.skipped[0].find("is cut short"), std::string::npos) << journal.skipped[0];
    ++seen.lineCut;
  }
  ASSERT_GE(journal.entries.size(), entriesBefore) << "entries of before the change were lost";
  const std::vector<JournalEntry> made(journal.entries.begin() + static_cast<std::ptrdiff_t>(entriesBefore),
                                       journal.entries.end());
  const auto entered = [&](const Bytes& record, bool after) {
    return std::any_of(made.begin(), made.end(),
                       [&](const JournalEntry& e) { return BytesOf(after ? e.after : e.before) == record; });
  };

  const auto users = state.find("TBUSERS.DAT");
  ASSERT_NE(users, state.end());
  const std::vector<Bytes> old = RecordsOf(usersBefore), now = RecordsOf(users->second);
  if (now.size() < old.size()) {
    // Packed: every user gone from the file has the pack's entry with his record.
    ++seen.changeLanded;
    for (const Bytes& record : old) {
      if (std::find(now.begin(), now.end(), record) == now.end()) {
        EXPECT_TRUE(entered(record, false)) << "a user packed away without his entry";
      }
    }
    return;
  }
  // In place or appended: every record that is not the one before has an entry that made it.
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (i < old.size() && now[i] == old[i]) continue;
    ++seen.changeLanded;
    EXPECT_TRUE(entered(now[i], true)) << "record " << i + 1 << " changed without its entry";
  }
}

TEST(JournalCrashPoints, EveryCrashLeavesWholeEntriesAndAnEntryForEachChangeThatReachedTheUserFile) {
  const JournaledChange changes[] = {
      {"a field committed in the editor", {}, {}, kEdit},
      {"F3's pack", {}, {}, kPack},
      {"--undo", kEdit, {"--undo", "1"}, {}},
      {"--restore", kPack, {"--restore", "1"}, {}},
  };
  for (const JournaledChange& change : changes) {
    SCOPED_TRACE(change.name);
    TempDir files;
    WriteDataFiles(files.Path(), Users(), kOnePerUser, kOnePerUser);
    if (!change.preparation.empty()) {
      ASSERT_EQ(RunIn(files.Path(), {}, change.preparation), 0);
    }
    const Bytes usersBefore = ReadFileBytes(files.File("TBUSERS.DAT"));
    host::PosixFileSystem fs;
    const std::size_t entriesBefore = ReadJournal(fs, files.File("TBUSERS.JNL"), false).entries.size();

    std::set<DiskState> states;
    int synced = 0;
    const auto watch = [&](StartUpRun& run) {
      run.fs.WatchForCrashes(run.dir.Path());
      CrashModel& crashes = *run.fs.Crashes();
      crashes.unsyncedWritesMayLand = true;
      int version = -1;
      // A crash before every operation of the run.
      run.fs.beforeOperation = [&states, &crashes, &synced, version](FileOperation) mutable {
        if (crashes.Version() == version) return;
        version = crashes.Version();
        synced = crashes.FilesSynced();
        states.merge(crashes.CrashStates());
      };
    };
    ASSERT_EQ(RunIn(files.Path(), change.arguments, change.keys, watch), 0);
    const Bytes usersAfter = ReadFileBytes(files.File("TBUSERS.DAT"));
    ASSERT_NE(usersAfter, usersBefore) << "the change was not made";

    Seen seen;
    for (const DiskState& state : states) ExpectSound(state, usersBefore, entriesBefore, seen);
    // The sweep met what it is about: crashes after the change reached the user file, and
    // crashes that cut the journal's new line, with the journal flushed in between.
    EXPECT_GT(seen.changeLanded, 0);
    EXPECT_GT(seen.lineCut, 0);
    EXPECT_GT(synced, 0);
    std::printf("%s: %zu states, %d with the change in TBUSERS.DAT, %d with a cut journal line\n", change.name,
                states.size(), seen.changeLanded, seen.lineCut);
  }
}

}  // namespace
}  // namespace tb::test
