// An export to a file that a signal ends halfway (Ctrl-C, SIGTERM, SIGHUP): it stops at its
// next write, takes its unfinished file back and leaves the old file of that name as it was.
// strace sends the signal as the export enters its third write: a moment in the middle,
// exactly. The leak check of a sanitized run cannot run under a tracer.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "e2e/harness/process_run.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::TempDir;

std::string AbsoluteBinary(const std::string& name) {
  return std::filesystem::absolute(e2e::PtySession::BinaryPath(name)).string();
}

TEST(ExportEndProcess, ASignalHalfwayTakesTheUnfinishedFileBackAndLeavesTheOldOne) {
  TempDir dir;
  // 5,000 users: about twenty writes of 256 records each.
  ASSERT_EQ(std::system((AbsoluteBinary("tb_make_demo") + " --users 5000 --seed 5 '" + dir.Path() + "' >/dev/null").c_str()),
            0);
  struct Case {
    const char* signalName;
    int signalNumber;
  };
  for (const Case c : {Case{"INT", SIGINT}, Case{"TERM", SIGTERM}, Case{"HUP", SIGHUP}}) {
    SCOPED_TRACE(c.signalName);
    test::WriteFileBytes(dir.File("users.json"), {'o', 'l', 'd'});
    e2e::ProcessOptions options;
    options.argv = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                    "-e", std::string("inject=pwrite64:signal=") + c.signalName + ":when=3",
                    AbsoluteBinary("tbusers"), "--export", "json", "users.json"};
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    options.workingDirectory = dir.Path();
    options.timeoutSeconds = 60;
    const e2e::ProcessResult result = e2e::RunWithoutTerminal(options);
    EXPECT_EQ(result.exitCode, 128 + c.signalNumber) << result.err;
    EXPECT_NE(result.err.find("tbusers: the export was ended by signal " + std::to_string(c.signalNumber) +
                              "; users.json is left as it was"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(test::ReadFileBytes(dir.File("users.json")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      EXPECT_EQ(entry.path().filename().string().rfind(".users.json.new-", 0), std::string::npos)
          << entry.path() << " left behind";
    }
  }
}

}  // namespace
}  // namespace tb
