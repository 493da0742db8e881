#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/input.h"
#include "core/program.h"
#include "host/clock.h"
#include "host/memory_backend.h"
#include "host/file_system.h"
#include "host/printer.h"
#include "host/process.h"
#include "host/shell.h"
#include "support/program_fixture.h"

namespace tb::host {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/tb_printer_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HostPrinter, FileIsReadyAndGetsTheRawBytesAppendedPerJob) {
  TempDir dir;
  const fs::path file = dir.path / "lpt1.txt";
  HostPrinter printer(file.string());
  EXPECT_FALSE(fs::exists(file));  // opened at its first use
  EXPECT_EQ(printer.Status(), kPrinterReadyStatus);
  EXPECT_TRUE(printer.Write("Name\b\b\b\b____\r\n"));
  printer.Close();
  EXPECT_TRUE(printer.Write(std::string("\x0c\x81", 2)));
  printer.Close();
  EXPECT_EQ(Contents(file), "Name\b\b\b\b____\r\n\x0c\x81");
  // The listing shows passwords: the file is the owner's only.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(HostPrinter, PathThatCannotBeOpenedIsNotReady) {
  HostPrinter printer("/nonexistent-directory/lpt1");
  EXPECT_EQ(printer.Status(), kPrinterNotReadyStatus);
  EXPECT_FALSE(printer.Write("x"));
}

TEST(HostPrinter, FifoWithoutAReaderIsNotReadyAtOnceAndReadyOnceOneReads) {
  // A named pipe to a print spooler that is not running: the open must not wait for one.
  TempDir dir;
  const fs::path fifo = dir.path / "lpt1";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  HostPrinter printer(fifo.string());
  auto status = std::async(std::launch::async, [&] { return printer.Status(); });
  if (status.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    // Let the blocked open go on, so that the test ends with its failure.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    status.wait();
    close(unblock);
    FAIL() << "the open waited for a reader";
  }
  EXPECT_EQ(status.get(), kPrinterNotReadyStatus);

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(printer.Status(), kPrinterReadyStatus);
  EXPECT_TRUE(printer.Write("page\r\n"));
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 6);
  EXPECT_EQ(std::string(got, 6), "page\r\n");
  EXPECT_EQ(printer.Close(), "");
  close(reader);
}

TEST(HostPrinter, MissingDeviceIsNotReadyAndNeverBecomesAFile) {
  // As root, an open with O_CREAT would make a plain file in /dev that swallows the listing.
  const fs::path device = "/dev/tb-test-no-such-printer";
  fs::remove(device);
  HostPrinter printer(device.string());
  EXPECT_EQ(printer.Status(), kPrinterNotReadyStatus);
  EXPECT_FALSE(printer.Write("x"));
  const bool created = fs::exists(device);
  fs::remove(device);
  EXPECT_FALSE(created);
}

// Counts the signals that interrupt the writes below.
volatile sig_atomic_t alarms = 0;
void OnAlarm(int) { alarms = alarms + 1; }

TEST(HostPrinter, SignalsWhileThePipeIsFullLoseNothing) {
  TempDir dir;
  const fs::path file = dir.path / "job.txt";
  // The command reads nothing for a while, so the pipe fills and the write waits.
  HostPrinter printer("|sleep 0.3; cat > '" + file.string() + "'");
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART, as the program's own handlers
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  struct itimerval every {{0, 2000}, {0, 2000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  const std::string page(1 << 20, 'x');
  const bool written = printer.Write(page);
  struct itimerval off {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_TRUE(written);
  EXPECT_GT(alarms, 0);
  printer.Close();
  EXPECT_EQ(fs::file_size(file), page.size());
}

TEST(HostPrinter, PipeToAPrintCommandEndsTheJobOnClose) {
  TempDir dir;
  const fs::path file = dir.path / "job.txt";
  HostPrinter printer("|cat > '" + file.string() + "'; echo done");
  EXPECT_EQ(printer.Status(), kPrinterReadyStatus);
  EXPECT_TRUE(printer.Write("page 1\r\n"));
  printer.Close();  // waits for the command
  EXPECT_EQ(Contents(file), "page 1\r\n");
}

TEST(HostPrinter, PrintCommandThatEndsEarlyMakesWritesFail) {
  signal(SIGPIPE, SIG_IGN);
  HostPrinter printer("|exit 0");
  EXPECT_EQ(printer.Status(), kPrinterReadyStatus);
  usleep(100 * 1000);
  bool failed = false;
  for (int i = 0; i < 50 && !failed; ++i) failed = !printer.Write(std::string(4096, 'x'));
  EXPECT_TRUE(failed);
  EXPECT_EQ(printer.Status(), kPrinterNotReadyStatus);
}

std::int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// PrinterReady on a printer, with the real clock.
struct ReadinessTest {
  MemoryBackend backend;
  SystemClock clock;
  PosixFileSystem fs;
  Program program;
  explicit ReadinessTest(Printer& printer) : program(backend, clock, fs, printer, Settings{}, {}) {}
  // PrinterReady's answer and how long it took.
  std::pair<bool, std::int64_t> Ready(int seconds) {
    const auto start = std::chrono::steady_clock::now();
    const bool ready = PrinterReady(program, seconds);
    return {ready, MsSince(start)};
  }
};

// A print command that never reads (a spooler on a hung network): the pipe fills. The
// printer then is busy, a readiness test answers not ready after its seconds, and once it
// has taken nothing for its limit the job has failed: later tests answer at once, and the
// close ends the command and says why.
TEST(HostPrinter, PrintCommandThatNeverReadsIsNotReadyAfterTheLimitAndIsEnded) {
  signal(SIGPIPE, SIG_IGN);
  HostPrinter printer("|exec sleep 1000", PrinterLimits{.stallMs = 2000});
  ReadinessTest test(printer);
  int pieces = 0;
  while (printer.Status() == kPrinterReadyStatus && pieces < 1000) {
    ASSERT_TRUE(printer.Write(std::string(4096, 'x')));
    ++pieces;
  }
  ASSERT_LT(pieces, 1000) << "the pipe never filled";
  EXPECT_EQ(printer.Status(), kPrinterBusyStatus);

  auto [ready, ms] = test.Ready(1);
  EXPECT_FALSE(ready);
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1900);
  EXPECT_FALSE(printer.JobFailed());  // busy for a second is not yet a failed job

  std::tie(ready, ms) = test.Ready(5);  // the job fails at its limit, 2 s after the pipe filled
  EXPECT_FALSE(ready);
  EXPECT_LT(ms, 1900);
  EXPECT_TRUE(printer.JobFailed());
  EXPECT_EQ(printer.Status(), kPrinterNotReadyStatus);
  std::tie(ready, ms) = test.Ready(5);
  EXPECT_FALSE(ready);
  EXPECT_LT(ms, 100);
  EXPECT_FALSE(printer.Write("x"));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(printer.Close(), "print command took nothing for 2 seconds");
  EXPECT_LT(MsSince(start), 900);  // told to end at once, not waited for
  EXPECT_FALSE(printer.JobFailed());  // the next job starts afresh
}

// A write into a full pipe or named pipe that nobody empties fails within the limit since the
// printer last took anything; a print command goes, with what it started.
TEST(HostPrinter, WriteThatNothingTakesFailsWithinTheLimit) {
  signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  const fs::path fifo = dir.path / "lpt1";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
  ASSERT_GE(reader, 0);
  const fs::path pidFile = dir.path / "pid";
  struct Case {
    std::string setting;
    std::string failure;
  };
  for (const Case& c : {Case{"|sleep 1000 & echo $! > '" + pidFile.string() + ".tmp'; mv '" + pidFile.string() +
                                 ".tmp' '" + pidFile.string() + "'; wait",
                             "print command took nothing for 500 ms"},
                        Case{fifo.string(), "printer took nothing for 500 ms"}}) {
    SCOPED_TRACE(c.setting);
    HostPrinter printer(c.setting, PrinterLimits{.stallMs = 500});
    EXPECT_EQ(printer.Status(), kPrinterReadyStatus);
    // The command has started its own child before the job begins (a loaded machine may take
    // longer than the limit to get that far).
    if (c.setting[0] == '|') {
      for (int i = 0; i < 1000 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(printer.Write(std::string(1 << 20, 'x')));
    const std::int64_t ms = MsSince(start);
    EXPECT_GE(ms, 500);
    EXPECT_LT(ms, 1500);
    EXPECT_TRUE(printer.JobFailed());
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(printer.Close(), c.failure);
    EXPECT_LT(MsSince(closing), 1500);
  }
  close(reader);
  std::ifstream in(pidFile);
  pid_t sleeper = 0;
  ASSERT_TRUE(in >> sleeper);
  // Killed with the command: it ends a moment after (a sleep of 1000 s does not end by itself).
  EXPECT_TRUE(test::ProcessEndsWithin(sleeper, 2000)) << "the command's own child was left running";
  if (!test::ProcessEnded(sleeper)) kill(sleeper, SIGKILL);
}

// A print command that has its whole job but does not end (and ignores SIGTERM) is waited for
// up to its limit, then killed; the job counts as failed.
TEST(HostPrinter, PrintCommandThatDoesNotEndIsEndedAfterItsLimit) {
  HostPrinter printer("|trap '' TERM; cat >/dev/null; sleep 1000",
                      PrinterLimits{.stallMs = 5000, .commandEndMs = 300, .endGraceMs = 300});
  EXPECT_TRUE(printer.Write("page\r\n"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(printer.Close(), "print command did not end within 300 ms");
  const std::int64_t ms = MsSince(start);
  EXPECT_GE(ms, 600);  // its limit, then the grace SIGTERM had
  EXPECT_LT(ms, 2000);
}

struct ShellEnvironment {
  std::string saved;
  bool had;
  ShellEnvironment() {
    const char* value = getenv("SHELL");
    had = value != nullptr;
    if (had) saved = value;
  }
  ~ShellEnvironment() {
    if (had) {
      setenv("SHELL", saved.c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
  }
};

TEST(Shell, OnlyAnAbsoluteShellIsTaken) {
  ShellEnvironment keep;
  setenv("SHELL", "/usr/bin/zsh", 1);
  EXPECT_EQ(CommandProcessorPath(), "/usr/bin/zsh");
  setenv("SHELL", "COMMAND.COM", 1);  // never looked up in the data directory
  EXPECT_EQ(CommandProcessorPath(), "/bin/sh");
  setenv("SHELL", "", 1);
  EXPECT_EQ(CommandProcessorPath(), "/bin/sh");
  unsetenv("SHELL");
  EXPECT_EQ(CommandProcessorPath(), "/bin/sh");
}

TEST(Shell, RunsTheShellWithCtrlCBackAndWaitsForIt) {
  ShellEnvironment keep;
  TempDir dir;
  const fs::path script = dir.path / "shell";
  const fs::path mark = dir.path / "ran";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho ran > '" << mark.string() << "'\nkill -INT $$\nexit 3\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  signal(SIGINT, SIG_IGN);  // as the program has it
  setenv("SHELL", script.c_str(), 1);
  EXPECT_EQ(RunCommandProcessor(), 128 + SIGINT);
  signal(SIGINT, SIG_DFL);
  EXPECT_EQ(Contents(mark), "ran\n");

  setenv("SHELL", (dir.path / "missing").c_str(), 1);
  EXPECT_EQ(RunCommandProcessor(), -1);
}

// Asked to end just as the sysop's shell starts, before the program waits for it (the request
// already there, or sent by the shell at once): the run ends within moments, the shell hung up,
// instead of when the sysop leaves the shell. Each case in a child of its own, since the request
// stays for the process.
TEST(Shell, ARequestToEndAsTheShellStartsEndsTheRun) {
  ShellEnvironment keep;
  TempDir dir;
  const fs::path script = dir.path / "shell";
  const fs::path pidFile = dir.path / "pid";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".tmp'\nmv '" << pidFile.string() << ".tmp' '"
        << pidFile.string() << "'\n[ \"$TB_TEST_TERM_PARENT\" ] && kill -TERM $PPID\nexec sleep 30\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "asked before the run" : "asked by the shell at its start");
    fs::remove(pidFile);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSignalHandlers();
      setenv("SHELL", script.c_str(), 1);
      if (before) {
        raise(SIGTERM);
      } else {
        setenv("TB_TEST_TERM_PARENT", "1", 1);
      }
      _exit(RunCommandProcessor() == -1 ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_EQ(done, child) << "still waiting for the shell after 5 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(pidFile);
    pid_t shell = 0;
    if (in >> shell) {
      EXPECT_TRUE(test::ProcessEndsWithin(shell, 3000)) << "the shell was left running";
      if (!test::ProcessEnded(shell)) kill(shell, SIGKILL);
    }
  }
}

// The program ignores Ctrl-C and a closed pipe and may hold descriptors of its own without
// close-on-exec: the print command gets none of that.
TEST(HostPrinter, PrintCommandStartsWithDefaultSignalsAndOnlyTheStandardDescriptors) {
  TempDir dir;
  const fs::path report = dir.path / "report.txt";
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldInt {}, oldPipe {};
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  const int stray = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  HostPrinter printer("|cat >/dev/null; exec >'" + report.string() +
                      "'; grep SigIgn /proc/$$/status; ls /proc/$$/fd");
  EXPECT_TRUE(printer.Write("x"));
  EXPECT_EQ(printer.Close(), "");
  close(stray);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  std::istringstream lines(Contents(report));
  std::string sigIgn, hex;
  lines >> sigIgn >> hex;
  ASSERT_EQ(sigIgn, "SigIgn:");
  const unsigned long long ignored = std::stoull(hex, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
  std::vector<int> descriptors;
  for (int fd; lines >> fd;) descriptors.push_back(fd);
  EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2}));
}

TEST(HostPrinter, CloseReportsAFailedPrintCommand) {
  HostPrinter failing("|cat >/dev/null; exit 3");
  EXPECT_TRUE(failing.Write("page\r\n"));
  EXPECT_EQ(failing.Close(), "print command exit code 3");
  // The next job starts the command again, and one that goes well reports nothing.
  HostPrinter working("|cat >/dev/null");
  EXPECT_TRUE(working.Write("page\r\n"));
  EXPECT_EQ(working.Close(), "");
  HostPrinter killed("|kill -9 $$");
  (void)killed.Status();
  EXPECT_EQ(killed.Close(), "print command ended by signal 9");
}

}  // namespace
}  // namespace tb::host
