/*
 * Checks how signals end the process, and how environment variables are read. Since the signals
 * under test may kill the process, each signal case runs in a forked child, and the parent judges
 * it by its wait status and the bytes left in a pipe. An "R" among those bytes means the emergency
 * restore ran.
 */
#include "host/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tb::host {
namespace {

// Global because the restore callback takes no arguments; set in the child before the handlers are
// installed.
int restoreFd = -1;
void WriteRestoreMark() {
  const char mark = 'R';
  (void)!write(restoreFd, &mark, 1);
}

struct ChildResult {
  int status = 0;
  std::string marks;  // what the child wrote to the pipe
};

// Runs body in a child with the handlers installed; the child reports through the pipe.
template <typename Body>
ChildResult RunChild(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const struct rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the crashes are on purpose
    restoreFd = fds[1];
    InstallSignalHandlers();
    SetEmergencyRestore(WriteRestoreMark);
    body(fds[1]);
    // Skips the exit handlers and stdio buffers inherited from the test runner, which would
    // otherwise run or flush twice.
    _exit(0);
  }
  // The parent's copy of the write end must go, or the read loop below would never see end of
  // file.
  close(fds[1]);
  ChildResult result;
  char buffer[64];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.marks.append(buffer, n);
  close(fds[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

TEST(Signals, CrashRestoresTheTerminalThenTakesTheDefaultAction) {
  for (const int crash : {SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGILL}) {
    const ChildResult r = RunChild([crash](int) { raise(crash); });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << crash;
    EXPECT_EQ(WTERMSIG(r.status), crash);
    // Exactly one mark: a restore that ran twice would give "RR".
    EXPECT_EQ(r.marks, "R") << crash;
  }
}

TEST(Signals, EveryOtherEndingSignalRestoresTheTerminalThenTakesItsDefaultAction) {
  for (const int s : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN + 3}) {
    const ChildResult r = RunChild([s](int) { raise(s); });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << s;
    EXPECT_EQ(WTERMSIG(r.status), s);
    EXPECT_EQ(r.marks, "R") << s;
  }
  // One the caller ignores (nohup, a batch system) stays ignored.
  const ChildResult r = RunChild([](int fd) {
    // RunChild has already installed the handlers, so this second install meets an ignored signal
    // and must leave it so; otherwise raise would kill the child before it writes "alive".
    signal(SIGUSR2, SIG_IGN);
    InstallSignalHandlers();
    raise(SIGUSR2);
    (void)!write(fd, "alive", 5);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(r.marks, "alive");
}

TEST(Signals, InterruptIsIgnoredAndTerminationIsNoted) {
  const ChildResult r = RunChild([](int fd) {
    raise(SIGINT);
    raise(SIGPIPE);
    // Stays '0' only if neither signal above was noted; a noted SIGINT (2) would give '2'.
    const char before = static_cast<char>('0' + TerminationRequested());
    raise(SIGTERM);
    const char term = TerminationRequested() == SIGTERM ? 'T' : 'x';
    raise(SIGHUP);
    const char hup = TerminationRequested() == SIGHUP ? 'H' : 'x';
    const char out[] = {before, term, hup};
    (void)!write(fd, out, sizeof out);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.marks, "0TH");  // no restore ran: the program ends through its exit handler
}

TEST(Environment, ReadsSetAndMissingVariables) {
  setenv("TB_PROCESS_TEST_VALUE", "a b", 1);
  std::string value = "unchanged";
  EXPECT_TRUE(GetEnvironment("TB_PROCESS_TEST_VALUE", value));
  EXPECT_EQ(value, "a b");
  unsetenv("TB_PROCESS_TEST_VALUE");
  // Reset so that a failed lookup can be seen to leave the output untouched.
  value = "unchanged";
  EXPECT_FALSE(GetEnvironment("TB_PROCESS_TEST_VALUE", value));
  EXPECT_EQ(value, "unchanged");
}

}  // namespace
}  // namespace tb::host
