// The start-up rebuilds of TBUSERS.PTR and TBUSERS.MSG and a security change (/C) cut short
// by kill -9 at a spread of moments, on a generated file of many users: the real tbusers in a
// pseudo-terminal. Whatever the moment, no user record is lost or half-written, each companion
// file is the old one or the complete new one, TBUSERS.CHG holds whole lines for the changed
// records, and the next start finds the files agreeing or repairs them with its questions.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using Bytes = std::vector<std::uint8_t>;
using e2e::PtySession;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr int kUsers = 30000;
// The job writes a log line and a record for every user: a smaller file keeps its kills short.
constexpr int kChangedUsers = 8000;
constexpr int kKills = 16;

std::optional<Bytes> BytesIfThere(const std::string& path) {
  if (!test::FileExists(path)) return std::nullopt;
  return ReadFileBytes(path);
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class KillTest : public ::testing::Test {
 protected:
  explicit KillTest(int users) : userCount(users) {}
  const int userCount;
  TempDir pristine;

  void SetUp() override {
    const std::string command = PtySession::BinaryPath("tb_make_demo") + " --users " + std::to_string(userCount) +
                                " --seed 11 '" + pristine.Path() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  void CopyTo(const TempDir& dir) const {
    for (const auto& entry : std::filesystem::directory_iterator(pristine.Path())) {
      std::filesystem::copy_file(entry.path(), dir.File(entry.path().filename().string()));
    }
  }

  static std::unique_ptr<PtySession> Start(const TempDir& dir, std::vector<std::string> arguments = {}) {
    e2e::SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = dir.Path();
    return std::make_unique<PtySession>(options);
  }
};

// Start-up with an index and a last-message file that do not correspond: each question is
// answered Y, and the kills fall in the first rebuild or (from the second answer on) in the
// second.
class RebuildKill : public KillTest {
 protected:
  RebuildKill() : KillTest(kUsers) {}
  Bytes oldPointers, oldMessages, newPointers, newMessages;

  void SetUp() override {
    KillTest::SetUp();
    const Bytes users = ReadFileBytes(pristine.File("TBUSERS.DAT"));
    // The old files: cut to half, as after a crash of some other program.
    oldPointers = ReadFileBytes(pristine.File("TBUSERS.PTR"));
    oldPointers.resize(oldPointers.size() / 2);
    WriteFileBytes(pristine.File("TBUSERS.PTR"), oldPointers);
    oldMessages = ReadFileBytes(pristine.File("TBUSERS.MSG"));
    oldMessages.resize(oldMessages.size() / 2);
    WriteFileBytes(pristine.File("TBUSERS.MSG"), oldMessages);
    // What complete rebuilds make: each user's name, every pointer zero.
    for (std::size_t i = 0; i < kUsers; ++i) {
      PointerRecord pointer;
      pointer.userName = DecodeUserRecordName(&users[i * kUserRecordSize]);
      PointerRecordBytes p;
      EncodePointerRecord(pointer, p.data());
      newPointers.insert(newPointers.end(), p.begin(), p.end());
      LastMessageRecord message;
      message.userName = pointer.userName;
      LastMessageRecordBytes m;
      EncodeLastMessageRecord(message, m.data());
      newMessages.insert(newMessages.end(), m.begin(), m.end());
    }
  }

  // Answers Y to every start-up question until the record screen shows; false on a time-out.
  static bool AnswerUntilTheEditor(PtySession& session) {
    auto inEditor = [&] { return session.ScreenText().find("ENTER COMMAND") != std::string::npos; };
    auto answered = [&] { return Count(session.ScreenText(), "[y/N] Yes!"); };
    auto asking = [&] { return Count(session.ScreenText(), "[y/N]") > answered(); };
    for (int answers = 0; answers < 4; ++answers) {
      if (!session.WaitUntil([&] { return inEditor() || asking(); }, 30000)) return false;
      if (inEditor()) return true;
      const std::size_t before = answered();
      // Sent again while the question stands: on a loaded machine a key may reach the
      // terminal before the program reads it and be taken as typed ahead of the question.
      bool moved = false;
      for (int tries = 0; tries < 30 && !moved; ++tries) {
        session.Send("y");
        moved = session.WaitUntil([&] { return inEditor() || answered() > before || !asking(); }, 1000);
      }
      if (!moved) return false;
    }
    return false;
  }

  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(RebuildKill, EveryMomentLeavesEachCompanionOldOrWholeAndTheNextStartRepairsThem) {
  long long firstMs = 0, secondMs = 0;
  {
    TempDir dir;
    CopyTo(dir);
    auto session = Start(dir);
    ASSERT_TRUE(session->WaitForText("create a new TBUSERS.PTR? [y/N]", 20000)) << session->ScreenText();
    auto start = std::chrono::steady_clock::now();
    session->Send("y");
    ASSERT_TRUE(session->WaitForText("create a new TBUSERS.MSG? [y/N]", 30000)) << session->ScreenText();
    firstMs = MsSince(start);
    start = std::chrono::steady_clock::now();
    session->Send("y");
    ASSERT_TRUE(session->WaitForText("ENTER COMMAND", 30000)) << session->ScreenText();
    secondMs = MsSince(start);
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), newPointers);
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), newMessages);
  }

  int kills = 0, wholeAfterKill = 0;
  for (int k = 0; k < kKills; ++k) {
    const bool second = k >= kKills / 2;
    const long long spanMs = second ? secondMs : firstMs;
    const int step = second ? k - kKills / 2 : k;
    const long long delayUs = spanMs * 1000 * 5 / 4 * step / (kKills / 2 - 1);
    SCOPED_TRACE(std::string("killed ") + std::to_string(delayUs) + " us after the " + (second ? "second" : "first") +
                 " answer");
    TempDir dir;
    CopyTo(dir);
    const Bytes users = ReadFileBytes(dir.File("TBUSERS.DAT"));
    {
      auto session = Start(dir);
      ASSERT_TRUE(session->WaitForText("create a new TBUSERS.PTR? [y/N]", 20000)) << session->ScreenText();
      session->Send("y");
      if (second) {
        ASSERT_TRUE(session->WaitForText("create a new TBUSERS.MSG? [y/N]", 30000)) << session->ScreenText();
        session->Send("y");
      }
      usleep(static_cast<useconds_t>(delayUs));
      session->Signal(SIGKILL);
      EXPECT_EQ(session->WaitExit(10000), 128 + SIGKILL);
      ++kills;
    }
    // Right after the kill: the user file untouched, each companion old or complete (the
    // last-message file may be away for an instant, its old content then kept as $SG).
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), users);
    const Bytes pointers = ReadFileBytes(dir.File("TBUSERS.PTR"));
    EXPECT_TRUE(pointers == oldPointers || pointers == newPointers) << pointers.size() << " bytes";
    const std::optional<Bytes> messages = BytesIfThere(dir.File("TBUSERS.MSG"));
    if (messages) {
      EXPECT_TRUE(*messages == oldMessages || *messages == newMessages) << messages->size() << " bytes";
    } else {
      EXPECT_EQ(BytesIfThere(dir.File("TBUSERS.$SG")), oldMessages);
    }
    wholeAfterKill += pointers == newPointers && messages == newMessages;

    // The next start asks for what does not correspond and leaves both complete.
    {
      auto session = Start(dir);
      ASSERT_TRUE(AnswerUntilTheEditor(*session)) << session->ScreenText();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), newPointers);
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), newMessages);
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), users);
  }
  std::printf("start-up rebuilds of %d users: %lld ms and %lld ms; %d kills, %d left both files rebuilt\n",
              kUsers, firstMs, secondMs, kills, wholeAfterKill);
}

// A security change of every user (all subscriptions ran out two years ago).
class SecurityChangeKill : public KillTest {
 protected:
  SecurityChangeKill() : KillTest(kChangedUsers) {}
  Bytes users;

  void SetUp() override {
    KillTest::SetUp();
    users = ReadFileBytes(pristine.File("TBUSERS.DAT"));
    const time_t now = time(nullptr);
    struct tm today;
    localtime_r(&now, &today);
    const std::int32_t expired = test::PackedDate(today.tm_mon + 1, 1, today.tm_year + 1900 - 2);
    for (std::size_t i = 0; i < kChangedUsers; ++i) {
      std::uint8_t* user = &users[i * kUserRecordSize];
      for (int b = 0; b < 4; ++b) {
        user[user_offsets::kSubscriptionDate + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(expired) >> (8 * b));
      }
      // Level 5 is what the job gives; nobody has it yet, so a changed record is told apart.
      if (DecodeUserRecord(user).securityLevel == 5) user[user_offsets::kSecurityLevel] = 6;
    }
    WriteFileBytes(pristine.File("TBUSERS.DAT"), users);
    std::filesystem::remove(pristine.File("TBUSERS.CHG"));
  }

  // The names of the records /C has changed, in file order, each other record as it was.
  std::vector<std::string> Changed(const Bytes& now) const {
    std::vector<std::string> names;
    EXPECT_EQ(now.size(), users.size());
    for (std::size_t i = 0; i + 1 <= std::min(now.size(), users.size()) / kUserRecordSize; ++i) {
      UserRecord record = DecodeUserRecord(&now[i * kUserRecordSize]);
      const UserRecord old = DecodeUserRecord(&users[i * kUserRecordSize]);
      if (record == old) continue;
      EXPECT_EQ(record.securityLevel, 5) << "record " << i;
      record.securityLevel = old.securityLevel;
      EXPECT_EQ(record, old) << "record " << i << " changed beyond its level";
      names.push_back(old.userName.Text());
    }
    return names;
  }

  // The names the log's lines give; every line whole.
  static std::vector<std::string> Logged(const std::string& log) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < log.size()) {
      const std::size_t end = log.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a cut line: " << log.substr(at);
      if (end == std::string::npos) break;
      const std::string line = log.substr(at, end - at);
      const std::string head = "Changed security of ";
      const std::size_t tail = line.rfind(" to 5 on ");
      EXPECT_TRUE(line.rfind(head, 0) == 0 && tail != std::string::npos) << line;
      if (tail != std::string::npos) names.push_back(line.substr(head.size(), tail - head.size()));
      at = end + 2;
    }
    return names;
  }
};

TEST_F(SecurityChangeKill, EveryMomentLeavesWholeRecordsAndALineForEachChange) {
  long long jobMs = 0;
  {
    TempDir dir;
    CopyTo(dir);
    const auto start = std::chrono::steady_clock::now();
    auto session = Start(dir, {"/C", "5"});
    ASSERT_EQ(session->WaitExit(60000), 0);
    jobMs = MsSince(start);
    ASSERT_EQ(Changed(ReadFileBytes(dir.File("TBUSERS.DAT"))).size(), static_cast<std::size_t>(kChangedUsers));
  }
  int kills = 0;
  for (int k = 0; k < kKills; ++k) {
    const long long delayUs = jobMs * 1000 * 5 / 4 * k / (kKills - 1);
    SCOPED_TRACE("killed " + std::to_string(delayUs) + " us after the start");
    TempDir dir;
    CopyTo(dir);
    {
      auto session = Start(dir, {"/C", "5"});
      usleep(static_cast<useconds_t>(delayUs));
      session->Signal(SIGKILL);
      const int code = session->WaitExit(10000);
      EXPECT_TRUE(code == 128 + SIGKILL || code == 0) << code;
      kills += code == 128 + SIGKILL;
    }
    const std::vector<std::string> changed = Changed(ReadFileBytes(dir.File("TBUSERS.DAT")));
    const std::optional<Bytes> log = BytesIfThere(dir.File("TBUSERS.CHG"));
    const std::vector<std::string> logged = log ? Logged(Text(*log)) : std::vector<std::string>{};
    // Each change is logged before it is made: the log names every changed record, and at
    // most the one whose change the kill cut off besides.
    ASSERT_GE(logged.size(), changed.size());
    EXPECT_LE(logged.size(), changed.size() + 1);
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), logged.begin()));

    // The next run finishes the job; the files agree with themselves as before.
    {
      auto session = Start(dir, {"/C", "5"});
      EXPECT_EQ(session->WaitExit(60000), 0);
    }
    EXPECT_EQ(Changed(ReadFileBytes(dir.File("TBUSERS.DAT"))).size(), static_cast<std::size_t>(kChangedUsers));
  }
  std::printf("/C of %d users: %lld ms; %d kills\n", kChangedUsers, jobMs, kills);
}

}  // namespace
}  // namespace tb
