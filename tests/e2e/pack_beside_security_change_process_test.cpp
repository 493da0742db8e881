// A real /C from cron started while a real editor packs the same board: the job waits for the
// pack and then changes the packed file, so no change is lost with the replaced one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/harness/process_run.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using test::ReadFileBytes;
using test::TempDir;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

e2e::ProcessResult Job(const TempDir& dir, const std::vector<std::string>& arguments) {
  e2e::ProcessOptions options;
  options.argv = {std::filesystem::absolute(PtySession::BinaryPath("tbusers")).string()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.workingDirectory = dir.Path();
  return e2e::RunWithoutTerminal(options);
}

TEST(PackBesideSecurityChange, BothCompleteAndEveryExpiredUserOfThePackedFileIsAtTheLevel) {
  TempDir dir;
  const std::string maker = PtySession::BinaryPath("tb_make_demo");
  ASSERT_EQ(std::system((maker + " --users 100000 --seed 7 '" + dir.Path() + "' > /dev/null").c_str()), 0);

  e2e::SessionOptions options;
  options.argv = {PtySession::BinaryPath("tbusers")};
  options.workingDirectory = dir.Path();
  PtySession editor(options);
  const auto rowSays = [&](const std::string& text) {
    return editor.WaitUntil([&] { return editor.RowText(24).find(text) != std::string::npos; }, 15000);
  };
  ASSERT_TRUE(rowSays("ENTER COMMAND")) << editor.ScreenText();
  editor.Send("\x1bOR");
  ASSERT_TRUE(rowSays("Pack Users File, Correct? [Y/n]")) << editor.ScreenText();
  editor.Send("y");
  ASSERT_TRUE(rowSays("Would you like to purge inactive users? [Y/n]")) << editor.ScreenText();
  editor.Send("y");
  ASSERT_TRUE(rowSays("Purge users that haven't called for how many days?")) << editor.ScreenText();
  editor.Send("365\r");
  ASSERT_TRUE(editor.WaitForText("Packing User File!", 15000)) << editor.ScreenText();

  const e2e::ProcessResult change = Job(dir, {"/C", "5"});
  EXPECT_EQ(change.exitCode, 0) << change.out << change.err;
  // The purge's report may come and go between two looks: the header tells the pack is done.
  ASSERT_TRUE(editor.WaitUntil([&] {
    return editor.RowText(1).find("Record No. 1 of ") != std::string::npos &&
           editor.RowText(1).find(" of 100000") == std::string::npos &&
           editor.RowText(24).find("ENTER COMMAND") != std::string::npos;
  }, 60000)) << editor.ScreenText();
  editor.Send("q");
  EXPECT_EQ(editor.WaitExit(10000), 0);

  const std::size_t changed = Count(change.out, "Changing security level of ");
  EXPECT_GT(changed, 0u);
  const std::vector<std::uint8_t> log = ReadFileBytes(dir.File("TBUSERS.CHG"));
  EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), changed);
  // Every expired user of the packed file is at the level already: a second run, which sets
  // each of them again, leaves the file as it is.
  const std::vector<std::uint8_t> packed = ReadFileBytes(dir.File("TBUSERS.DAT"));
  const e2e::ProcessResult again = Job(dir, {"/C", "5"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Count(again.out, "Changing security level of "), changed);
  EXPECT_TRUE(ReadFileBytes(dir.File("TBUSERS.DAT")) == packed);
  const e2e::ProcessResult check = Job(dir, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

}  // namespace
}  // namespace tb
