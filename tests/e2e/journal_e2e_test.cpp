// The journal as the sysop meets it: the real tbusers in a pseudo-terminal and as jobs. A field
// command, F9 and F3 each leave their entries with the bytes the files held before and after;
// Ctrl+Z and --restore take them back; a kill between an entry and its record leaves the entry
// and the record whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/journal.h"
#include "core/user_record.h"
#include "e2e/harness/process_run.h"
#include "e2e/harness/pty_session.h"
#include "host/file_system.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using Bytes = std::vector<std::uint8_t>;
using e2e::PtySession;
using e2e::SessionOptions;
using test::MakeUser;
using test::ReadFileBytes;
using test::TempDir;

constexpr const char* kF3 = "\x1bOR";
constexpr const char* kF9 = "\x1b[20~";
constexpr const char* kCtrlZ = "\x1a";

std::vector<JournalEntry> Entries(const TempDir& dir) {
  host::PosixFileSystem fs;
  const JournalContents journal = ReadJournal(fs, dir.File("TBUSERS.JNL"), true);
  EXPECT_EQ(journal.error, 0);
  EXPECT_TRUE(journal.skipped.empty());
  return journal.entries;
}

Bytes RecordOf(const Bytes& file, std::size_t index, std::size_t size) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(index * size),
               file.begin() + static_cast<std::ptrdiff_t>((index + 1) * size));
}

template <std::size_t N>
Bytes BytesOf(const std::optional<std::array<std::uint8_t, N>>& bytes) {
  return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes();
}

e2e::ProcessResult Job(const TempDir& dir, std::vector<std::string> arguments) {
  e2e::ProcessOptions options;
  options.argv = {e2e::TbusersPath()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.workingDirectory = dir.Path();
  return e2e::RunWithoutTerminal(options);
}

class JournalSession : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<PtySession> session;

  void Start() {
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  }
  bool WaitForPrompt() {
    return session->WaitUntil([&] { return session->RowText(24).find("ENTER COMMAND") != std::string::npos; }, 15000);
  }
  bool Row24(const std::string& text) {
    return session->WaitUntil([&] { return session->RowText(24).find(text) != std::string::npos; }, 15000);
  }
  bool Ask(const std::string& keys, const std::string& text) {
    session->Send(keys);
    return Row24(text);
  }
  void Quit() {
    session->Send("q");
    EXPECT_EQ(session->WaitExit(10000), 0);
    session.reset();
  }
  // F9 with a name, a password and the defaults; true once the new record is shown.
  bool AddUser(const std::string& name, std::int32_t count) {
    if (!Ask(kF9, "Enter name:") || !Ask(name + "\r", ", Correct? [Y/n]") || !Ask("y", "Enter password:") ||
        !Ask("blue sky\r", "Blue Sky, Correct? [Y/n]") || !Ask("y", "Enter city, state:") ||
        !Ask("\r", "Enter number ###-###-####:") || !Ask("\r", "Enter birth date MM-DD-YY:") ||
        !Ask("\r", "Enter new security level:")) {
      return false;
    }
    session->Send("30\r");
    const std::string header = "Record No. " + std::to_string(count) + " of " + std::to_string(count);
    return session->WaitUntil([&] { return session->RowText(1).find(header) != std::string::npos; }, 15000) &&
           WaitForPrompt();
  }
};

TEST_F(JournalSession, AFieldCommandIsJournaledWithTheRecordsBytesAndCtrlZTakesItBack) {
  test::WriteDataFiles(dir.Path(), {MakeUser("Alice Able"), MakeUser("Bob Baker")});
  const Bytes original = RecordOf(ReadFileBytes(dir.File("TBUSERS.DAT")), 0, kUserRecordSize);
  Start();
  ASSERT_TRUE(Ask("s", "Enter new security level:"));
  session->Send("30\r");
  ASSERT_TRUE(session->WaitUntil([&] { return session->RowText(8).find("30") != std::string::npos; }))
      << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());
  const Bytes changed = RecordOf(ReadFileBytes(dir.File("TBUSERS.DAT")), 0, kUserRecordSize);
  ASSERT_NE(changed, original);
  std::vector<JournalEntry> entries = Entries(dir);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].by, "edit S");
  EXPECT_EQ(entries[0].record, 1);
  EXPECT_EQ(entries[0].name, "Alice Able");
  EXPECT_EQ(entries[0].fields, (std::vector<FieldChange>{{"Security Level", "20", "30"}}));
  EXPECT_EQ(BytesOf(entries[0].before), original);
  EXPECT_EQ(BytesOf(entries[0].after), changed);

  session->Send(kCtrlZ);
  ASSERT_TRUE(Row24("Set back Security Level of Alice Able: 30 -> 20")) << session->ScreenText();
  EXPECT_EQ(RecordOf(ReadFileBytes(dir.File("TBUSERS.DAT")), 0, kUserRecordSize), original);
  ASSERT_TRUE(WaitForPrompt());
  EXPECT_NE(session->RowText(8).find("20"), std::string::npos) << session->ScreenText();
  entries = Entries(dir);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].by, "undo");
  EXPECT_EQ(entries[1].undoes, 1);
  EXPECT_EQ(BytesOf(entries[1].after), original);

  // Nothing more of this session to take back on this record.
  session->Send(kCtrlZ);
  ASSERT_TRUE(Row24("No change of this session to this record to undo")) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());
  Quit();
  EXPECT_EQ(Entries(dir).size(), 2u);
}

// The sysop's slip: 1 day typed where 180 was meant purges nearly every user; --restore brings
// them back, byte for byte, with their last-message records and index entries, except the one
// whose name was given to a new user meanwhile.
TEST_F(JournalSession, APurgeIsJournaledWholeAndRestoredExceptANameInUse) {
  const std::string maker = PtySession::BinaryPath("tb_make_demo");
  ASSERT_EQ(std::system((maker + " --users 300 --seed 11 '" + dir.Path() + "' > /dev/null").c_str()), 0);
  Start();
  ASSERT_TRUE(AddUser("zebulon quartermaine", 301)) << session->ScreenText();
  std::vector<JournalEntry> entries = Entries(dir);
  ASSERT_EQ(entries.size(), 1u);
  const Bytes users = ReadFileBytes(dir.File("TBUSERS.DAT"));
  const Bytes messages = ReadFileBytes(dir.File("TBUSERS.MSG"));
  EXPECT_EQ(entries[0].by, "add");
  EXPECT_EQ(entries[0].record, 301);
  EXPECT_FALSE(entries[0].before.has_value());
  EXPECT_EQ(BytesOf(entries[0].after), RecordOf(users, 300, kUserRecordSize));

  ASSERT_TRUE(Ask(kF3, "Pack Users File, Correct? [Y/n]"));
  ASSERT_TRUE(Ask("y", "Would you like to purge inactive users? [Y/n]"));
  ASSERT_TRUE(Ask("y", "Purge users that haven't called for how many days?"));
  session->Send("1\r");
  ASSERT_TRUE(session->WaitForText("record(s)!", 15000)) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());
  entries = Entries(dir);
  const Bytes packed = ReadFileBytes(dir.File("TBUSERS.DAT"));
  const std::size_t kept = packed.size() / kUserRecordSize;
  ASSERT_GT(kept, 0u);
  ASSERT_EQ(entries.size() - 1, 301 - kept);
  // One entry for each user removed, with the record and its last-message record as they were;
  // together with the users kept they are the file before the pack, in its order.
  Bytes rebuilt;
  std::size_t next = 0;
  for (std::size_t i = 0; i < 301; ++i) {
    const bool removed = next + 1 < entries.size() && entries[next + 1].record == static_cast<std::int32_t>(i + 1);
    if (removed) {
      const JournalEntry& e = entries[++next];
      EXPECT_EQ(e.by, "pack");
      EXPECT_FALSE(e.after.has_value());
      EXPECT_EQ(e.pack, entries[1].id);
      EXPECT_EQ(BytesOf(e.before), RecordOf(users, i, kUserRecordSize)) << i;
      EXPECT_EQ(BytesOf(e.msg), RecordOf(messages, i, kLastMessageRecordSize)) << i;
    } else {
      const Bytes record = RecordOf(users, i, kUserRecordSize);
      rebuilt.insert(rebuilt.end(), record.begin(), record.end());
    }
  }
  EXPECT_EQ(next + 1, entries.size());
  EXPECT_EQ(rebuilt, packed);

  // A new user takes the name of one removed.
  const std::string taken = entries[1].name;
  std::string typed = taken;
  std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
  ASSERT_TRUE(AddUser(typed, static_cast<std::int32_t>(kept + 1))) << session->ScreenText();
  Quit();

  const e2e::ProcessResult dry = Job(dir, {"--restore", "--all-of-pack", std::to_string(entries[1].id), "--dry-run"});
  EXPECT_EQ(dry.exitCode, 1) << dry.out << dry.err;
  const Bytes before = ReadFileBytes(dir.File("TBUSERS.DAT"));
  const Bytes messagesBefore = ReadFileBytes(dir.File("TBUSERS.MSG"));
  const e2e::ProcessResult restore = Job(dir, {"--restore", "--all-of-pack", std::to_string(entries[5].id)});
  EXPECT_EQ(restore.exitCode, 1) << restore.out << restore.err;
  EXPECT_NE(restore.out.find(taken + " (entry " + std::to_string(entries[1].id) + "): the name is in use now; not restored"),
            std::string::npos)
      << restore.out;
  EXPECT_NE(restore.out.find("Restored " + entries[2].name + " as record "), std::string::npos) << restore.out;

  // The others back at the end of the three files, in step, byte for byte.
  Bytes expectedUsers = before, expectedMessages = messagesBefore;
  for (std::size_t i = 2; i < entries.size(); ++i) {
    const Bytes u = BytesOf(entries[i].before);
    const Bytes m = BytesOf(entries[i].msg);
    expectedUsers.insert(expectedUsers.end(), u.begin(), u.end());
    expectedMessages.insert(expectedMessages.end(), m.begin(), m.end());
  }
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), expectedUsers);
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), expectedMessages);
  const e2e::ProcessResult check = Job(dir, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  // Restored once only.
  const e2e::ProcessResult again = Job(dir, {"--restore", std::to_string(entries[2].id)});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), expectedUsers);
}

// /C killed as it enters each of its writes: every record changed has its entry in the journal
// before it, each record is as before or as after, and a kill between the entries and their
// records leaves the entries.
TEST(JournalKill, ASecurityChangeKilledAtEachWriteLeavesTheEntryBeforeTheRecord) {
  const time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  std::vector<UserRecord> users;
  for (const char* name : {"Ann Expired", "Bob Expired", "Cy Expired"}) {
    UserRecord u = MakeUser(name);
    u.subscriptionDate = test::PackedDate(today.tm_mon + 1, 1, today.tm_year + 1900 - 2);
    users.push_back(u);
  }
  int entryBeforeItsRecord = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("killed as it enters write " + std::to_string(nth));
    ASSERT_LT(nth, 20) << "the job writes no end of times";
    TempDir dir;
    test::WriteDataFiles(dir.Path(), users);
    SessionOptions options;
    options.argv = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                    "-e", "inject=pwrite64:signal=KILL:when=" + std::to_string(nth),
                    PtySession::BinaryPath("tbusers"), "/C", "5"};
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    options.workingDirectory = dir.Path();
    int code = 0;
    {
      PtySession session(options);
      code = session.WaitExit(20000);
    }
    const Bytes file = ReadFileBytes(dir.File("TBUSERS.DAT"));
    ASSERT_EQ(file.size(), users.size() * kUserRecordSize);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < users.size(); ++i) {
      const UserRecord record = DecodeUserRecord(&file[i * kUserRecordSize]);
      UserRecord expected = users[i];
      if (record.securityLevel == 5) {
        expected.securityLevel = 5;
        ++changed;
      }
      EXPECT_TRUE(record == expected) << "record " << i << " is half written";
    }
    // What the next --history shows: an entry for every change made, and for the changes of
    // the same block the kill kept from their records.
    const e2e::ProcessResult history = Job(dir, {"--history"});
    EXPECT_EQ(history.exitCode, 0) << history.err;
    const std::size_t lines = static_cast<std::size_t>(std::count(history.out.begin(), history.out.end(), '\n'));
    EXPECT_GE(lines, changed);
    EXPECT_LE(lines, users.size());
    entryBeforeItsRecord += lines > changed;
    if (code == 0) {
      EXPECT_EQ(changed, users.size());
      break;
    }
    EXPECT_EQ(code, 128 + SIGKILL);
  }
  EXPECT_GT(entryBeforeItsRecord, 0) << "no kill fell between an entry and its record";
}

}  // namespace
}  // namespace tb
