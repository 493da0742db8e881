// A run killed (kill -9) while it writes a file beside its name leaves that new file behind:
// tbusers in the middle of its listing to TBUSERS.TXT, tb2pcb in the middle of a conversion.
// The next run of the same writer removes it (and makes its own file whole), but never the
// file of a run that is still writing: that one holds a lock on it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "converter/listing_text.h"
#include "e2e/harness/process_run.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using test::TempDir;

// Enough for the listing (11 lines a user, 64 KB a write) and tb2pcb (about 512 KB a write)
// to write several times.
constexpr int kUsers = 5000;
constexpr const char* kShiftF1 = "\x1b[1;2P";

std::string AbsoluteBinary(const std::string& name) {
  return std::filesystem::absolute(PtySession::BinaryPath(name)).string();
}

// strace kills the program as it enters its nth pwrite64: a moment in the middle of writing
// the new file, exactly. The leak check of a sanitized run cannot run under a tracer.
std::vector<std::string> KilledAtWrite(int nth) {
  return {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
          "-e", "inject=pwrite64:signal=KILL:when=" + std::to_string(nth)};
}

// The new files of replacements of name that stand in dir, with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> NewFilesOf(const TempDir& dir, const std::string& name) {
  std::vector<std::pair<std::string, std::uintmax_t>> found;
  const std::string prefix = "." + name + ".new-";
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string entryName = entry.path().filename().string();
    if (entryName.rfind(prefix, 0) == 0) found.emplace_back(entryName, entry.file_size());
  }
  return found;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// tbusers on dir, at the record screen, then Shift+F1, Y, D: the sorted listing to disk.
std::unique_ptr<PtySession> StartListing(const TempDir& dir, std::vector<std::string> prefix = {}) {
  e2e::SessionOptions options;
  options.argv = std::move(prefix);
  if (!options.argv.empty()) options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  options.argv.push_back(AbsoluteBinary("tbusers"));
  options.workingDirectory = dir.Path();
  auto session = std::make_unique<PtySession>(options);
  EXPECT_TRUE(session->WaitForText("ENTER COMMAND", 20000)) << session->ScreenText();
  session->Send(kShiftF1);
  EXPECT_TRUE(session->WaitForText("Sort & Print Users File, Correct? [Y/n]")) << session->ScreenText();
  session->Send("y");
  EXPECT_TRUE(session->WaitForText("<P>... Printer   <D>... Disk  <Q>... Quit")) << session->ScreenText();
  session->Send("d");
  return session;
}

TEST(ReplacementKill, AListingKilledMidwayLeavesItsNewFileOnlyUntilTheNextListing) {
  TempDir dir;
  ASSERT_EQ(std::system((AbsoluteBinary("tb_make_demo") + " --users " + std::to_string(kUsers) + " --seed 5 '" +
                         dir.Path() + "' > /dev/null")
                            .c_str()),
            0);
  {
    auto session = StartListing(dir, KilledAtWrite(3));
    EXPECT_EQ(session->WaitExit(30000), 128 + SIGKILL) << session->ScreenText();
  }
  const auto left = NewFilesOf(dir, "TBUSERS.TXT");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GT(left[0].second, 0u);

  auto session = StartListing(dir);
  ASSERT_TRUE(session->WaitForText("  Created TBUSERS.TXT", 30000)) << session->ScreenText();
  EXPECT_TRUE(NewFilesOf(dir, "TBUSERS.TXT").empty());
  const std::vector<std::uint8_t> listing = test::ReadFileBytes(dir.File("TBUSERS.TXT"));
  EXPECT_EQ(Count(std::string(listing.begin(), listing.end()), "CALLER NO. "), static_cast<std::size_t>(kUsers));
}

TEST(ReplacementKill, AConversionKilledMidwayLeavesItsNewFileOnlyUntilTheNextConversion) {
  TempDir dir;
  std::vector<test::ListedUser> users(kUsers);
  for (int i = 0; i < kUsers; ++i) users[static_cast<std::size_t>(i)].name = "USER" + std::to_string(i + 1) + " SMITH";
  const std::string text = test::ListingText(users);
  test::WriteFileBytes(dir.File("TBUSERS.TXT"), std::vector<std::uint8_t>(text.begin(), text.end()));
  test::WriteFileBytes(dir.File("OUT"), std::vector<std::uint8_t>(400, 'o'));

  e2e::ProcessOptions options;
  options.argv = KilledAtWrite(2);
  options.argv.insert(options.argv.end(), {AbsoluteBinary("tb2pcb"), "TBUSERS.TXT", "OUT"});
  options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  options.workingDirectory = dir.Path();
  options.timeoutSeconds = 60;
  const e2e::ProcessResult killed = e2e::RunWithoutTerminal(options);
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.out << killed.err;
  const auto left = NewFilesOf(dir, "OUT");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GT(left[0].second, 0u);
  EXPECT_EQ(test::ReadFileBytes(dir.File("OUT")), std::vector<std::uint8_t>(400, 'o'));

  options.argv = {AbsoluteBinary("tb2pcb"), "TBUSERS.TXT", "OUT"};
  options.environment = {};
  const e2e::ProcessResult converted = e2e::RunWithoutTerminal(options);
  EXPECT_EQ(converted.exitCode, 0) << converted.out << converted.err;
  EXPECT_TRUE(NewFilesOf(dir, "OUT").empty());
  EXPECT_EQ(test::ReadFileBytes(dir.File("OUT")).size(), 400u * kUsers);
}

TEST(ReplacementKill, ASecondListingLeavesTheNewFileOfARunningOneAlone) {
  TempDir dir;
  ASSERT_EQ(std::system((AbsoluteBinary("tb_make_demo") + " --users " + std::to_string(kUsers) + " --seed 5 '" +
                         dir.Path() + "' > /dev/null")
                            .c_str()),
            0);
  // The first run held up for a while as it enters its second write: its new file is there,
  // locked, while a second run makes its whole listing.
  constexpr int kHeldMs = 6000;
  auto first = StartListing(dir, {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                                  "inject=pwrite64:delay_enter=" + std::to_string(kHeldMs * 1000) + ":when=2"});
  ASSERT_TRUE(first->WaitUntil([&] { return !NewFilesOf(dir, "TBUSERS.TXT").empty(); }, 20000));
  const auto start = std::chrono::steady_clock::now();
  const std::string running = NewFilesOf(dir, "TBUSERS.TXT")[0].first;
  test::WriteFileBytes(dir.File(".TBUSERS.TXT.new-LEFT01"), std::vector<std::uint8_t>(100, 'x'));

  {
    auto second = StartListing(dir);
    ASSERT_TRUE(second->WaitForText("  Created TBUSERS.TXT", 30000)) << second->ScreenText();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed < std::chrono::milliseconds(kHeldMs)) {
    // Still held: the killed run's file went, the running one's stayed.
    const auto now = NewFilesOf(dir, "TBUSERS.TXT");
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].first, running);
  } else {
    ADD_FAILURE() << "the second listing took longer than the first was held; nothing shown";
  }
  // The first then ends as usual, its listing whole.
  ASSERT_TRUE(first->WaitForText("  Created TBUSERS.TXT", 30000)) << first->ScreenText();
  EXPECT_TRUE(NewFilesOf(dir, "TBUSERS.TXT").empty());
  const std::vector<std::uint8_t> listing = test::ReadFileBytes(dir.File("TBUSERS.TXT"));
  EXPECT_EQ(Count(std::string(listing.begin(), listing.end()), "CALLER NO. "), static_cast<std::size_t>(kUsers));
}

}  // namespace
}  // namespace tb
