// Output files named on the command line that are not files: run as root, replacing
// /dev/null or the /dev/stdout link with a plain file would break the system. A FIFO and a
// link to one stand in for the device; the real tbusers as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness/process_run.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

TEST(OutputTargetProcess, ExportToAPipeOrALinkToOneIsRefusedAndLeavesItAsItWas) {
  TempDir dir;
  WriteDataFiles(dir.Path(), {MakeUser("Alice Able"), MakeUser("Bob Baker")});
  ASSERT_EQ(mkfifo(dir.File("device").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.File("device").c_str(), dir.File("stdout").c_str()), 0);
  for (const char* target : {"device", "stdout"}) {
    SCOPED_TRACE(target);
    e2e::ProcessOptions options;
    options.argv = {e2e::TbusersPath(), "--export", "csv", dir.File(target)};
    options.workingDirectory = dir.Path();
    options.timeoutSeconds = 10;
    const e2e::ProcessResult result = e2e::RunWithoutTerminal(options);
    EXPECT_NE(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.err.find(target), std::string::npos) << result.err;
    struct stat st;
    ASSERT_EQ(stat(dir.File("device").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(dir.File("stdout").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// A sysop's slip: the export named after one of the board's own files. Renamed over it, the
// export would take the journal's history (the only copy of the users a pack removed), the
// BBS's log of security changes, the lock other runs hold, or the pointers kept from before a
// Shift+F2; each is refused by name, whatever its case, and left as it was.
TEST(OutputTargetProcess, ExportOverAFileOfTheBoardIsRefusedAndLeavesItAsItWas) {
  TempDir dir;
  WriteDataFiles(dir.Path(), {MakeUser("Alice Able"), MakeUser("Bob Baker")});
  const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't', '\n'};
  for (const char* target : {"TBUSERS.DAT", "TBUSERS.JNL", "tbusers.jnl", "TBUSERS.CHG", "TBUSERS.LCK", "TBUSERS.$SG"}) {
    SCOPED_TRACE(target);
    const std::string path = dir.File(target);
    const std::vector<std::uint8_t> before = FileExists(path) ? ReadFileBytes(path) : kept;
    WriteFileBytes(path, before);
    e2e::ProcessOptions options;
    options.argv = {e2e::TbusersPath(), "--export", "json", target};
    options.workingDirectory = dir.Path();
    options.timeoutSeconds = 10;
    const e2e::ProcessResult result = e2e::RunWithoutTerminal(options);
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_NE(result.err.find(std::string(target) + ": the export does not overwrite"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFileBytes(path), before);
    if (std::string(target) == "tbusers.jnl") std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace tb::test
