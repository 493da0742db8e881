// A pack cut short by kill -9 at many moments, on a file of 30,000 users: the real tbusers in a
// pseudo-terminal, killed at a spread of moments from the last answer on. Whatever the moment,
// TBUSERS.DAT and TBUSERS.MSG are each the old file or the packed one, whole, and once the next
// start-up has run they are the same generation: no user lost, doubled or cut in half.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/process_run.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr int kUsers = 30000;
constexpr int kKills = 24;

struct Generation {
  std::vector<std::uint8_t> users, messages;
};

class PackKill : public ::testing::Test {
 protected:
  TempDir pristine;
  Generation old, packed;

  void SetUp() override {
    const std::string maker = PtySession::BinaryPath("tb_make_demo");
    const std::string command =
        maker + " --users " + std::to_string(kUsers) + " --seed 5 '" + pristine.Path() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    old = {ReadFileBytes(pristine.File("TBUSERS.DAT")), ReadFileBytes(pristine.File("TBUSERS.MSG"))};
    // With the purge declined only the records marked for deletion go.
    for (std::size_t i = 0; i < kUsers; ++i) {
      const std::uint8_t* user = &old.users[i * kUserRecordSize];
      if (user[user_offsets::kDeleted] != 0) continue;
      packed.users.insert(packed.users.end(), user, user + kUserRecordSize);
      const std::uint8_t* message = &old.messages[i * kLastMessageRecordSize];
      packed.messages.insert(packed.messages.end(), message, message + kLastMessageRecordSize);
    }
    ASSERT_LT(packed.users.size(), old.users.size());
  }

  // Starts tbusers on a copy of the files and answers the pack's questions; the last answer
  // has just been sent when it returns.
  std::unique_ptr<PtySession> StartPack(const TempDir& dir) {
    for (const char* name : {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG"}) {
      std::filesystem::copy_file(pristine.File(name), dir.File(name));
    }
    e2e::SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    auto session = std::make_unique<PtySession>(options);
    EXPECT_TRUE(session->WaitForText("ENTER COMMAND", 20000)) << session->ScreenText();
    session->Send("\x1bOR");
    EXPECT_TRUE(session->WaitForText("Pack Users File, Correct? [Y/n]")) << session->ScreenText();
    session->Send("y");
    EXPECT_TRUE(session->WaitForText("Would you like to purge inactive users? [Y/n]")) << session->ScreenText();
    session->Send("n");
    return session;
  }

  // Which generation a file is: 0 the old, 1 the packed, -1 neither.
  static int GenerationOf(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& oldBytes,
                          const std::vector<std::uint8_t>& newBytes) {
    if (bytes == oldBytes) return 0;
    if (bytes == newBytes) return 1;
    return -1;
  }
};

TEST_F(PackKill, EveryMomentLeavesOneWholeGenerationOfBothFiles) {
  // How long a whole pack takes here: the kills are spread over that time and a little more.
  long long packMs = 0;
  {
    TempDir dir;
    auto session = StartPack(dir);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->WaitForText("Purged ", 60000)) << session->ScreenText();
    packMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), packed.users);
    EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), packed.messages);
  }

  int ended[2] = {0, 0};
  for (int k = 0; k < kKills; ++k) {
    const long long delayUs = packMs * 1000 * 5 / 4 * k / (kKills - 1);
    SCOPED_TRACE("killed " + std::to_string(delayUs) + " us after the last answer");
    TempDir dir;
    auto session = StartPack(dir);
    usleep(static_cast<useconds_t>(delayUs));
    session->Signal(SIGKILL);
    EXPECT_EQ(session->WaitExit(10000), 128 + SIGKILL);

    // Right after the kill each file is one generation, whole.
    const std::vector<std::uint8_t> users = ReadFileBytes(dir.File("TBUSERS.DAT"));
    const std::vector<std::uint8_t> messages = ReadFileBytes(dir.File("TBUSERS.MSG"));
    const int userGeneration = GenerationOf(users, old.users, packed.users);
    const int messageGeneration = GenerationOf(messages, old.messages, packed.messages);
    ASSERT_NE(userGeneration, -1);
    ASSERT_NE(messageGeneration, -1);

    // The next start finds the same generation in both (a run with an argument that is no
    // switch: the start-up checks without a question, then only the banner and exit code 2).
    e2e::ProcessOptions job;
    job.argv = {PtySession::BinaryPath("tbusers"), "recover"};
    job.workingDirectory = dir.Path();
    const e2e::ProcessResult result = e2e::RunWithoutTerminal(job);
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    const int after = GenerationOf(ReadFileBytes(dir.File("TBUSERS.DAT")), old.users, packed.users);
    ASSERT_NE(after, -1);
    EXPECT_EQ(GenerationOf(ReadFileBytes(dir.File("TBUSERS.MSG")), old.messages, packed.messages), after);
    EXPECT_FALSE(test::FileExists(dir.File("TBUSERS.NEW")));
    EXPECT_FALSE(test::FileExists(dir.File("TBUSERS.$EW")));
    ++ended[after];
  }
  // Not asserted (the moments depend on the machine's load), but shown: where the kills fell.
  std::printf("pack of %d users: %lld ms; after %d kills: %d old, %d packed\n", kUsers, packMs, kKills,
              ended[0], ended[1]);
}

}  // namespace
}  // namespace tb
