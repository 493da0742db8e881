// tb_make_demo as a sysop runs it to try tbusers: into a directory that need not exist yet.
#include <gtest/gtest.h>

#include <string>

#include "core/user_record.h"
#include "harness/process_run.h"
#include "harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

e2e::ProcessResult MakeDemo(const std::string& directory) {
  e2e::ProcessOptions options;
  options.argv = {e2e::PtySession::BinaryPath("tb_make_demo"), "--users", "40", "--seed", "4", "--today",
                  "05-20-2031", directory};
  return e2e::RunWithoutTerminal(options);
}

TEST(MakeDemo, MakesAMissingDirectoryAndItsParentsAndWritesTheSameFilesAsIntoAnOldOne) {
  TempDir dir;
  const std::string fresh = dir.Path() + "/boards/demo";
  const e2e::ProcessResult made = MakeDemo(fresh);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(ReadFileBytes(fresh + "/TBUSERS.DAT").size(), 40 * kUserRecordSize);
  EXPECT_EQ(ReadFileBytes(fresh + "/TBUSERS.PTR").size(), 40 * kPointerRecordSize);
  EXPECT_EQ(ReadFileBytes(fresh + "/TBUSERS.MSG").size(), 40 * kLastMessageRecordSize);

  // The same seed and date into the directory that is there now: the same bytes.
  const std::vector<std::uint8_t> first = ReadFileBytes(fresh + "/TBUSERS.DAT");
  ASSERT_EQ(MakeDemo(fresh + "/").exitCode, 0);
  EXPECT_EQ(ReadFileBytes(fresh + "/TBUSERS.DAT"), first);
}

TEST(MakeDemo, APathThroughAFileIsRefusedInOneLine) {
  TempDir dir;
  WriteFileBytes(dir.File("plain"), {'x'});
  for (const std::string& path : {dir.File("plain"), dir.File("plain") + "/demo"}) {
    const e2e::ProcessResult r = MakeDemo(path);
    EXPECT_EQ(r.exitCode, 1) << path;
    EXPECT_EQ(r.err, "tb_make_demo: " + path + ": Not a directory\n");
  }
  EXPECT_EQ(ReadFileBytes(dir.File("plain")), std::vector<std::uint8_t>{'x'});
}

}  // namespace
}  // namespace tb::test
