// The start-up rebuilds of TBUSERS.PTR and TBUSERS.MSG, an addition (F9) and a security change (/C) cut short
// by kill -9 at a spread of moments, on a generated file of many users: the real tbusers in a
// pseudo-terminal. Whatever the moment, no user record is lost or half-written, each companion
// file is the old one or the complete new one, TBUSERS.CHG holds whole lines for the changed
// records, and the next start finds the files agreeing or repairs them with its questions.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// The files of dir that are none of the BBS's: what a run began beside them and left.
std::vector<std::string> LeftBeside(const TempDir& dir) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".", 0) == 0) left.push_back(name);
  }
  return left;
}

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

struct KillAt {
  std::string call;  // none: no kill
  int nth = 0;
};

// What complete rebuilds make of the users: each name in the index, every message pointer zero.
struct Companions {
  Bytes pointers, messages;
};
Companions RebuiltCompanions(const Bytes& users) {
  Companions out;
  for (std::size_t at = 0; at + kUserRecordSize <= users.size(); at += kUserRecordSize) {
    PointerRecord pointer;
    pointer.userName = DecodeUserRecordName(&users[at]);
    PointerRecordBytes p;
    EncodePointerRecord(pointer, p.data());
    out.pointers.insert(out.pointers.end(), p.begin(), p.end());
    LastMessageRecord message;
    message.userName = pointer.userName;
    LastMessageRecordBytes m;
    EncodeLastMessageRecord(message, m.data());
    out.messages.insert(out.messages.end(), m.begin(), m.end());
  }
  return out;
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

  // Starts tbusers on the files of dir. With a kill, under strace, which kills it as it enters
  // its kill.nth call of kill.call: every moment between two file changes is then hit exactly,
  // not only where a timed kill happens to fall.
  static std::unique_ptr<PtySession> Start(const TempDir& dir, std::vector<std::string> arguments = {},
                                           const KillAt& kill = KillAt()) {
    e2e::SessionOptions options;
    if (!kill.call.empty()) {
      options.argv = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + kill.call,
                      "-e", "inject=" + kill.call + ":signal=KILL:when=" + std::to_string(kill.nth)};
      // The leak check at the end of a sanitized run traces the program itself, which a traced
      // program cannot.
      options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    }
    options.argv.push_back(PtySession::BinaryPath("tbusers"));
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = dir.Path();
    return std::make_unique<PtySession>(options);
  }

  // Answers Y to every start-up question until the record screen shows; the number of
  // questions answered, or -1 on a time-out.
  static int AnswerUntilTheEditor(PtySession& session) {
    auto inEditor = [&] { return session.ScreenText().find("ENTER COMMAND") != std::string::npos; };
    auto answered = [&] { return Count(session.ScreenText(), "[y/N] Yes!"); };
    auto asking = [&] { return Count(session.ScreenText(), "[y/N]") > answered(); };
    for (int answers = 0; answers < 4; ++answers) {
      if (!session.WaitUntil([&] { return inEditor() || asking(); }, 30000)) return -1;
      if (inEditor()) return answers;
      const std::size_t before = answered();
      // Sent again while the question stands: on a loaded machine a key may reach the
      // terminal before the program reads it and be taken as typed ahead of the question.
      bool moved = false;
      for (int tries = 0; tries < 30 && !moved; ++tries) {
        session.Send("y");
        moved = session.WaitUntil([&] { return inEditor() || answered() > before || !asking(); }, 1000);
      }
      if (!moved) return -1;
    }
    return -1;
  }

  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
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
    const Companions rebuilt = RebuiltCompanions(users);
    newPointers = rebuilt.pointers;
    newMessages = rebuilt.messages;
    // The repair keeps each user's old record where the old file has it: the whole records of
    // the first half.
    const std::size_t kept = oldMessages.size() / kLastMessageRecordSize * kLastMessageRecordSize;
    std::copy_n(oldMessages.begin(), kept, newMessages.begin());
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
    // Right after the kill: the user file untouched, each companion old or complete.
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), users);
    const Bytes pointers = ReadFileBytes(dir.File("TBUSERS.PTR"));
    EXPECT_TRUE(pointers == oldPointers || pointers == newPointers) << pointers.size() << " bytes";
    const std::optional<Bytes> messages = BytesIfThere(dir.File("TBUSERS.MSG"));
    ASSERT_TRUE(messages.has_value());
    EXPECT_TRUE(*messages == oldMessages || *messages == newMessages) << messages->size() << " bytes";
    if (const std::optional<Bytes> saved = BytesIfThere(dir.File("TBUSERS.$SG"))) {
      EXPECT_EQ(*saved, oldMessages);
    }
    wholeAfterKill += pointers == newPointers && messages == newMessages;

    // The next start asks for what does not correspond and leaves both complete.
    {
      auto session = Start(dir);
      ASSERT_GE(AnswerUntilTheEditor(*session), 0) << session->ScreenText();
    }
    // What the killed rebuild had begun beside the files went with the repair.
    EXPECT_EQ(LeftBeside(dir), std::vector<std::string>{});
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

// Whether tbusers still runs once the screen shows what it was waiting for: false when it
// ended (a kill) first.
bool RunsOnTo(PtySession& session, const std::function<bool()>& shown) {
  bool ended = false;
  session.WaitUntil([&] { return shown() || (ended = !session.Running()); }, 30000);
  return !ended && shown();
}

// Adding a user (F9) to a file of many users, killed as it enters each of its writes (the
// journal's entry, the user record, its index entry, its last-message record) and at a spread of moments after the last
// answer. The new user's record is whole or absent in each file; where the user file holds it
// and a companion does not, the next start asks to rebuild that companion, and then the three
// files agree.
class AdditionKill : public KillTest {
 protected:
  AdditionKill() : KillTest(kUsers) {}
  struct Files {
    Bytes users, pointers, messages;
  };
  Files old;

  void SetUp() override {
    KillTest::SetUp();
    old = Read(pristine);
  }
  static Files Read(const TempDir& dir) {
    return {ReadFileBytes(dir.File("TBUSERS.DAT")), ReadFileBytes(dir.File("TBUSERS.PTR")),
            ReadFileBytes(dir.File("TBUSERS.MSG"))};
  }
  static bool Shown(PtySession& session) {
    const std::string header = "Record No. " + std::to_string(kUsers + 1) + " of " + std::to_string(kUsers + 1);
    return session.RowText(1).find(header) != std::string::npos;
  }

  // Answers the addition's questions; the last answer has just been sent when it returns true.
  static bool Add(PtySession& session) {
    const auto ask = [&](const std::string& keys, const std::string& text) {
      session.Send(keys);
      return session.WaitUntil([&] { return session.RowText(24).find(text) != std::string::npos; }, 30000);
    };
    if (!session.WaitForText("ENTER COMMAND", 30000) || !ask("\x1b[20~", "Enter name:") ||
        !ask("zebulon quartermaine\r", "Zebulon Quartermaine, Correct? [Y/n]") || !ask("y", "Enter password:") ||
        !ask("blue sky\r", "Blue Sky, Correct? [Y/n]") || !ask("y", "Enter city, state:") ||
        !ask("\r", "Enter number ###-###-####:") || !ask("\r", "Enter birth date MM-DD-YY:") ||
        !ask("\r", "Enter new security level:")) {
      return false;
    }
    session.Send("30\r");
    return true;
  }

  // After a kill: each file as before or as the complete addition left it; then the next
  // start's questions, answered Y, make the three agree, with the user file as it was.
  void ExpectWholeAndRepaired(const TempDir& dir, const Files& complete, int& repaired) {
    const Files now = Read(dir);
    EXPECT_TRUE(now.users == old.users || now.users == complete.users) << now.users.size() << " bytes";
    EXPECT_TRUE(now.pointers == old.pointers || now.pointers == complete.pointers) << now.pointers.size();
    EXPECT_TRUE(now.messages == old.messages || now.messages == complete.messages) << now.messages.size();
    const bool agree = now.users.size() / kUserRecordSize == now.pointers.size() / kPointerRecordSize &&
                       now.users.size() / kUserRecordSize == now.messages.size() / kLastMessageRecordSize;
    int answered = 0;
    {
      auto session = Start(dir);
      answered = AnswerUntilTheEditor(*session);
      ASSERT_GE(answered, 0) << session->ScreenText();
    }
    const Files after = Read(dir);
    EXPECT_EQ(after.users, now.users);
    if (agree) {
      EXPECT_EQ(answered, 0);
      EXPECT_EQ(after.pointers, now.pointers);
      EXPECT_EQ(after.messages, now.messages);
      return;
    }
    ++repaired;
    EXPECT_GE(answered, 1);
    EXPECT_EQ(after.pointers.size() / kPointerRecordSize, after.users.size() / kUserRecordSize);
    EXPECT_EQ(after.messages.size() / kLastMessageRecordSize, after.users.size() / kUserRecordSize);
    if (after.pointers != now.pointers) {
      EXPECT_EQ(after.pointers, RebuiltCompanions(now.users).pointers);
    }
    if (after.messages != now.messages) {
      // Repaired: each user keeps the record of the file before it (here every user but the
      // new one, at the same number), the others get every pointer zero; that file is kept as
      // TBUSERS.$SG.
      Bytes repairedMessages = RebuiltCompanions(now.users).messages;
      const std::size_t kept = std::min(now.messages.size(), repairedMessages.size()) / kLastMessageRecordSize;
      std::copy_n(now.messages.begin(), kept * kLastMessageRecordSize, repairedMessages.begin());
      EXPECT_EQ(after.messages, repairedMessages);
      EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.$SG")), now.messages);
    }
    EXPECT_EQ(LeftBeside(dir), std::vector<std::string>{});
  }
};

TEST_F(AdditionKill, EveryMomentLeavesTheNewUserWholeOrAbsentAndTheNextStartMakesTheFilesAgree) {
  Files complete;
  long long addUs = 0;
  {
    TempDir dir;
    CopyTo(dir);
    auto session = Start(dir);
    ASSERT_TRUE(Add(*session)) << session->ScreenText();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->WaitUntil([&] { return Shown(*session); }, 30000)) << session->ScreenText();
    addUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    complete = Read(dir);
    ASSERT_EQ(complete.users.size(), old.users.size() + kUserRecordSize);
    EXPECT_EQ(DecodeUserRecord(&complete.users[old.users.size()]).userName.Text(), "Zebulon Quartermaine");
    EXPECT_EQ(complete.pointers, RebuiltCompanions(complete.users).pointers);
  }

  int kills = 0, repaired = 0;
  // As it enters each write of the addition, until an addition runs through.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("killed as it enters write " + std::to_string(nth));
    ASSERT_LT(nth, 10) << "the addition writes no end of times";
    TempDir dir;
    CopyTo(dir);
    {
      auto session = Start(dir, {}, {"pwrite64", nth});
      ASSERT_TRUE(Add(*session)) << session->ScreenText();
      if (RunsOnTo(*session, [&] { return Shown(*session); })) {
        EXPECT_EQ(Read(dir).users, complete.users);
        break;
      }
      EXPECT_EQ(session->WaitExit(10000), 128 + SIGKILL);
    }
    ++kills;
    ExpectWholeAndRepaired(dir, complete, repaired);
  }
  // Four writes: the journal's entry, then the three records; two of the moments between the
  // records leave a companion short.
  EXPECT_EQ(kills, 4);
  EXPECT_EQ(repaired, 2);

  // At a spread of moments from the last answer on (over 20 ms at least: the addition itself
  // takes less than the screen's answer).
  constexpr int kTimedKills = 8;
  const long long spanUs = std::max(addUs * 5 / 4, 20000LL);
  for (int k = 0; k < kTimedKills; ++k) {
    const long long delayUs = spanUs * k / (kTimedKills - 1);
    SCOPED_TRACE("killed " + std::to_string(delayUs) + " us after the last answer");
    TempDir dir;
    CopyTo(dir);
    {
      auto session = Start(dir);
      ASSERT_TRUE(Add(*session)) << session->ScreenText();
      usleep(static_cast<useconds_t>(delayUs));
      session->Signal(SIGKILL);
      EXPECT_EQ(session->WaitExit(10000), 128 + SIGKILL);
      ++kills;
    }
    ExpectWholeAndRepaired(dir, complete, repaired);
  }
  std::printf("addition to %d users: %lld us; %d kills, %d repaired by the next start\n", kUsers, addUs, kills,
              repaired);
}

// The start-up rebuild of a last-message file that does not correspond, killed as it enters
// the making of TBUSERS.$SG, the rename of the new file over the old, and its first writes:
// TBUSERS.MSG is there at every moment, old or new, and the next start repairs it and removes
// what the killed rebuild left beside it.
TEST_F(RebuildKill, TheLastMessageFileIsThereAtEveryMomentOfItsRebuild) {
  WriteFileBytes(pristine.File("TBUSERS.PTR"), newPointers);
  int kills = 0;
  for (const char* call : {"linkat", "rename", "pwrite64"}) {
    const int killsBefore = kills;
    for (int nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE(std::string("killed as it enters ") + call + " " + std::to_string(nth));
      TempDir dir;
      CopyTo(dir);
      {
        auto session = Start(dir, {}, {call, nth});
        ASSERT_TRUE(session->WaitForText("create a new TBUSERS.MSG? [y/N]", 30000)) << session->ScreenText();
        session->Send("y");
        const auto inEditor = [&] { return session->ScreenText().find("ENTER COMMAND") != std::string::npos; };
        if (RunsOnTo(*session, inEditor)) break;
        EXPECT_EQ(session->WaitExit(10000), 128 + SIGKILL);
      }
      ++kills;
      const std::optional<Bytes> messages = BytesIfThere(dir.File("TBUSERS.MSG"));
      ASSERT_TRUE(messages.has_value()) << "no TBUSERS.MSG";
      EXPECT_TRUE(*messages == oldMessages || *messages == newMessages) << messages->size() << " bytes";
      if (const std::optional<Bytes> saved = BytesIfThere(dir.File("TBUSERS.$SG"))) {
        EXPECT_EQ(*saved, oldMessages);
      }
      {
        auto session = Start(dir);
        ASSERT_GE(AnswerUntilTheEditor(*session), 0) << session->ScreenText();
      }
      EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), newMessages);
      EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.$SG")), oldMessages);
      EXPECT_EQ(LeftBeside(dir), std::vector<std::string>{});
    }
    EXPECT_GT(kills, killsBefore) << "the rebuild never made the call " << call;
  }
  std::printf("last-message rebuild of %d users: %d kills at its file calls\n", kUsers, kills);
}

}  // namespace
}  // namespace tb
