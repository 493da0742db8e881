// --restore brings a pack's users back a block at a time: each block journaled, then its
// records written to the three files, then a termination looked for. A SIGTERM while the
// journal is read, or between blocks, ends the job with whole records, each with its entry.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "core/journal.h"
#include "core/journal_change.h"
#include "core/pointer_file.h"
#include "jobs/journal_jobs.h"
#include "job_test_support.h"
#include "termination_support.h"

namespace tb::test {
namespace {

// More than two of the restore's blocks of 512.
constexpr int kGone = 1100;

std::string GoneName(int i) { return "Gone " + std::to_string(i); }

LastMessageRecordBytes MessagesOf(int i) {
  LastMessageRecordBytes bytes;
  bytes.fill(static_cast<std::uint8_t>(i % 251));
  return bytes;
}

// Three users left in the files and a pack that removed kGone others (entries 1 to kGone),
// then a second pack of two more; "Gone 700" is the name of a user in the files now.
void PackAway(ProgramFixture& f) {
  f.WriteAndOpenFiles({MakeUser("Kept 0"), MakeUser(GoneName(700)), MakeUser("Kept 2")});
  for (const int pack : {0, 1}) {
    std::vector<JournalEntry> removed;
    for (int i = pack == 0 ? 0 : kGone; i < (pack == 0 ? kGone : kGone + 2); ++i) {
      UserRecordBytes bytes;
      EncodeUserRecord(MakeUser(GoneName(i)), bytes.data());
      JournalEntry& e = removed.emplace_back(ChangeEntry(f.P(), "pack", 3 + i, &bytes, nullptr));
      e.msg = MessagesOf(i);
      e.pack = kPackOfThisAppend;
    }
    EXPECT_EQ(f.P().journal.Append(removed), 0);
  }
}

// The users of TBUSERS.DAT from record 3 on, by name, each checked against TBUSERS.MSG,
// TBUSERS.PTR and the restore's entry for its record.
std::vector<std::string> RestoredNames(ProgramFixture& f) {
  const Program& p = f.P();
  const std::vector<std::uint8_t> dat = ReadFileBytes(p.names.userFile);
  const std::vector<std::uint8_t> msg = ReadFileBytes(p.names.lastMessageFile);
  const std::vector<std::uint8_t> ptr = ReadFileBytes(p.names.pointerFile);
  const std::size_t count = dat.size() / kUserRecordSize;
  EXPECT_EQ(msg.size(), count * kLastMessageRecordSize);
  EXPECT_EQ(ptr.size(), count * kPointerRecordSize);
  std::vector<JournalEntry> restores;
  for (JournalEntry& e : ReadJournal(f.fs, p.names.journalFile, true).entries) {
    if (e.by == "restore") restores.push_back(std::move(e));
  }
  EXPECT_EQ(restores.size(), count - 3);
  std::vector<std::string> names;
  for (std::size_t n = 3; n < count && n - 3 < restores.size(); ++n) {
    const std::string name = DecodeUserRecord(&dat[n * kUserRecordSize]).userName.Text();
    names.push_back(name);
    const int i = std::stoi(name.substr(5));
    const LastMessageRecordBytes messages = MessagesOf(i);
    EXPECT_TRUE(std::equal(messages.begin(), messages.end(), msg.begin() + static_cast<std::ptrdiff_t>(n * kLastMessageRecordSize)));
    EXPECT_EQ(DecodePointerRecord(&ptr[n * kPointerRecordSize]).userName.Text(), name);
    const JournalEntry& entry = restores[n - 3];
    EXPECT_EQ(entry.record, static_cast<std::int32_t>(n + 1));
    EXPECT_EQ(entry.restores, i + 1);
    EXPECT_TRUE(std::equal(entry.after->begin(), entry.after->end(), dat.begin() + static_cast<std::ptrdiff_t>(n * kUserRecordSize)));
  }
  return names;
}

struct PackedAway : ProgramFixture {
  PackedAway() { PackAway(*this); }
  int Restore(const std::vector<std::string>& words) {
    backend.ClearPlainOutput();
    return ExitCodeOf([&] {
      RestoreJob(P(), words);
      EndProgram(0);
    });
  }
};

std::vector<std::string> GoneNames(int from, int to, int except = -1) {
  std::vector<std::string> names;
  for (int i = from; i < to; ++i) {
    if (i != except) names.push_back(GoneName(i));
  }
  return names;
}

TEST(RestoreOfAPack, BringsBackEveryUserOfThePackInBlocksAndRefusesANameInUse) {
  PackedAway f;
  // Asked for by an entry in the middle of the pack: the whole pack, the next pack not.
  EXPECT_EQ(f.Restore({"--all-of-pack", "600"}), 1);
  std::vector<std::string> lines = ConsoleLines(f);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kGone));
  EXPECT_EQ(lines.front(), "Restored Gone 0 as record 4");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Gone 700 (entry 701): the name is in use now; not restored"),
            lines.end());
  EXPECT_EQ(lines.back(), "Restored Gone 1099 as record 1102");
  EXPECT_EQ(RestoredNames(f), GoneNames(0, kGone, 700));

  // Again: every one of them restored already, nothing written.
  const std::vector<std::uint8_t> dat = ReadFileBytes(f.P().names.userFile);
  EXPECT_EQ(f.Restore({"--all-of-pack", "1"}), 1);
  lines = ConsoleLines(f);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kGone));
  EXPECT_EQ(lines.front(), "Gone 0 (entry 1) was restored already by entry 1103; left out");
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), dat);

  // The second pack by one of its entries alone, then by the name of the other.
  EXPECT_EQ(f.Restore({std::to_string(kGone + 2)}), 0);
  EXPECT_EQ(ConsoleLines(f), std::vector<std::string>{"Restored Gone 1101 as record 1103"});
  EXPECT_EQ(f.Restore({"gone 1100"}), 0);
  EXPECT_EQ(ConsoleLines(f), std::vector<std::string>{"Restored Gone 1100 as record 1104"});
}

TEST(RestoreOfAPack, ARestoreThatNeverReachedTheFilesIsMadeAgain) {
  PackedAway f;
  // A restore killed after its entries went into the journal and before its records: Gone 3
  // and Gone 4 are journaled as restored (entries 1103, 1104) and in no file.
  std::vector<JournalEntry> restores;
  for (const int i : {3, 4}) {
    UserRecordBytes bytes;
    EncodeUserRecord(MakeUser(GoneName(i)), bytes.data());
    restores.push_back(ChangeEntry(f.P(), "restore", 3 + static_cast<std::int32_t>(restores.size()), nullptr, &bytes));
    restores.back().restores = i + 1;
  }
  ASSERT_EQ(f.P().journal.Append(restores), 0);
  EXPECT_EQ(f.Restore({"--all-of-pack", "1"}), 1);  // Gone 700's name is in use
  const std::vector<std::string> lines = ConsoleLines(f);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"Gone 3 (entry 4): the restore by entry 1103 never reached TBUSERS.DAT; restored again",
                                      "Gone 4 (entry 5): the restore by entry 1104 never reached TBUSERS.DAT; restored again",
                                      "Restored Gone 0 as record 4", "Restored Gone 1 as record 5",
                                      "Restored Gone 2 as record 6"}));
  const std::vector<std::uint8_t> dat = ReadFileBytes(f.P().names.userFile);
  ASSERT_EQ(dat.size(), static_cast<std::size_t>(3 + kGone - 1) * kUserRecordSize);
  EXPECT_EQ(DecodeUserRecord(&dat[6 * kUserRecordSize]).userName.Text(), "Gone 3");
  // By name too, then restored now for good: a further run finds every one in the files.
  ASSERT_EQ(f.P().journal.Append(restores[0]), 0);  // Gone 3 journaled as restored once more, entry 2204
  const std::vector<std::uint8_t> before = ReadFileBytes(f.P().names.userFile);
  EXPECT_EQ(f.Restore({"Gone 3"}), 1);
  EXPECT_EQ(ConsoleLines(f), std::vector<std::string>{"Gone 3 (entry 4) was restored already by entry 2204; left out"});
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), before);
  EXPECT_EQ(f.Restore({"--all-of-pack", "1"}), 1);
  EXPECT_EQ(ConsoleLines(f)[3], "Gone 3 (entry 4) was restored already by entry 2204; left out");
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), dat);
}

// A user the sysop marked for deletion by mistake and a pack removed comes back as it was,
// mark and all, and the line says that the next pack would remove the user again.
TEST(RestoreOfAPack, AUserRemovedForItsDeletionMarkIsSaidToBeMarkedStill) {
  ProgramFixture f;
  f.WriteAndOpenFiles({MakeUser("Kept 0")});
  std::vector<JournalEntry> removed;
  for (const bool marked : {true, false}) {
    UserRecord user = MakeUser(marked ? "Marie Cook" : "Old Timer");
    user.deleted = marked ? 1 : 0;
    UserRecordBytes bytes;
    EncodeUserRecord(user, bytes.data());
    JournalEntry& e = removed.emplace_back(ChangeEntry(f.P(), "pack", 2, &bytes, nullptr));
    e.msg = MessagesOf(1);
    e.pack = kPackOfThisAppend;
  }
  ASSERT_EQ(f.P().journal.Append(removed), 0);
  const auto restore = [&](const std::vector<std::string>& words) {
    f.backend.ClearPlainOutput();
    return ExitCodeOf([&] {
      RestoreJob(f.P(), words);
      EndProgram(0);
    });
  };
  EXPECT_EQ(restore({"--all-of-pack", "1", "--dry-run"}), 0);
  EXPECT_EQ(ConsoleLines(f), (std::vector<std::string>{"Would restore Marie Cook as record 2, still marked for deletion: the next pack removes it again",
                                                       "Would restore Old Timer as record 3"}));
  EXPECT_EQ(restore({"--all-of-pack", "1"}), 0);
  EXPECT_EQ(ConsoleLines(f), (std::vector<std::string>{"Restored Marie Cook as record 2, still marked for deletion: the next pack removes it again",
                                                       "Restored Old Timer as record 3"}));
  const std::vector<std::uint8_t> dat = ReadFileBytes(f.P().names.userFile);
  ASSERT_EQ(dat.size(), 3 * kUserRecordSize);
  const UserRecord marie = DecodeUserRecord(&dat[kUserRecordSize]);
  EXPECT_EQ(marie.userName.Text(), "Marie Cook");
  EXPECT_EQ(marie.deleted, 1);
  // The restore's entry holds the record as written.
  const std::vector<JournalEntry> entries = ReadJournal(f.fs, f.P().names.journalFile, true).entries;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(std::equal(entries[2].after->begin(), entries[2].after->end(), dat.begin() + kUserRecordSize));
}

TEST(RestoreOfAPack, ASigtermEndsItAfterTheBlockWithEachRecordJournaled) {
  TerminationFixture f("Restored Gone 5 as record 9", SIGTERM);
  PackAway(f);
  EXPECT_EXIT(f.RunInChild([&] { RestoreJob(f.P(), {"--all-of-pack", "1"}); }),
              ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_EQ(RestoredNames(f), GoneNames(0, 512));
}

TEST(RestoreOfAPack, ASignalWhileTheJournalIsReadEndsUndoAndRestoreWithNothingChanged) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    TerminationFixture f("TBUSERS.JNL line 1 is not a journal entry; skipped", signal);
    PackAway(f);
    const std::string journal = FileText(f.P().names.journalFile);
    const std::string garbled = "not json\n" + journal;
    WriteFileBytes(f.P().names.journalFile, std::vector<std::uint8_t>(garbled.begin(), garbled.end()));
    const std::vector<std::uint8_t> dat = ReadFileBytes(f.P().names.userFile);
    EXPECT_EXIT(f.RunInChild([&] { RestoreJob(f.P(), {"--all-of-pack", "1"}); }),
                ::testing::ExitedWithCode(128 + signal), "");
    EXPECT_EXIT(f.RunInChild([&] { UndoJob(f.P(), {"1"}); }), ::testing::ExitedWithCode(128 + signal), "");
    EXPECT_EQ(ReadFileBytes(f.P().names.userFile), dat);
    EXPECT_EQ(FileText(f.P().names.journalFile), garbled);
  }
}

}  // namespace
}  // namespace tb::test
