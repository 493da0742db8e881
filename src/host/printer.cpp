#include "host/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/descriptor_output.h"
#include "host/process.h"

extern char** environ;

namespace tb::host {

namespace {

constexpr const char* kDefaultPrinter = "/dev/lp0";

// The parallel port's status register as the PC BIOS reported it for printer 0. The bits
// agree but for the error line, which the port has active low and the BIOS as "I/O error".
std::uint8_t BiosStatus(int portStatus) {
  std::uint8_t status = static_cast<std::uint8_t>(portStatus & 0xF0);
  if ((portStatus & LP_PERRORP) == 0) status |= 0x08;
  return status;
}

bool IsDevicePath(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

std::string FailureText(const char* what, int error) { return std::string(what) + ": " + strerror(error); }

// What the end of a print command says about the job.
std::string CommandResult(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return "print command exit code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return "print command ended by signal " + std::to_string(WTERMSIG(status));
  return "print command ended abnormally";
}

std::int64_t NowMs() { return SystemClock().MonotonicMs(); }

std::string DurationText(int ms) {
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// Waits up to ms for events on fd (-1: only the time). With endsOnTermination, a termination
// request ends the wait; the signals that bring one stay blocked from the check to the wait,
// so that one arriving in between still wakes it. True when the events came.
bool WaitFor(int fd, short events, int ms, bool endsOnTermination) {
  sigset_t wake, previous;
  sigemptyset(&wake);
  if (endsOnTermination) {
    sigaddset(&wake, SIGTERM);
    sigaddset(&wake, SIGHUP);
  }
  pthread_sigmask(SIG_BLOCK, &wake, &previous);
  bool ready = false;
  if (!endsOnTermination || TerminationRequested() == 0) {
    pollfd wanted{fd, events, 0};
    const timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    ready = ppoll(&wanted, 1, &timeout, &previous) > 0;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ready;
}

enum class CommandState { Ended, Running, Lost };

// Waits up to ms for the print command to end, leaving it to be reaped (its process group
// stays valid meanwhile). error: why it cannot be waited for (Lost).
CommandState WaitForCommand(pid_t pid, int ms, bool endsOnTermination, int& error) {
  const std::int64_t deadline = NowMs() + ms;
  int step = 1;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      error = errno;
      return CommandState::Lost;
    }
    if (info.si_pid == pid) return CommandState::Ended;
    const std::int64_t left = deadline - NowMs();
    if (left <= 0 || (endsOnTermination && TerminationRequested() != 0)) return CommandState::Running;
    // A command usually ends within a few milliseconds of its input: looked at often at first.
    (void)WaitFor(-1, 0, static_cast<int>(std::min<std::int64_t>(step, left)), endsOnTermination);
    step = std::min(step * 2, 20);
  }
}

}  // namespace

HostPrinter::HostPrinter(std::string setting, PrinterLimits limits)
    : setting_(setting.empty() ? std::string(kDefaultPrinter) : std::move(setting)), limits_(limits) {}

HostPrinter::~HostPrinter() { (void)Close(); }

// The command runs under /bin/sh with the listing on its standard input. It gets Ctrl-C and
// a closed pipe back at their defaults (this program ignores both), an empty signal mask, and
// no descriptor of ours but its three standard ones. What it says (lp's "request id is ...")
// would land in the middle of the record screen: its output goes nowhere. It runs in a process
// group of its own, so that a command that has to be ended ends with all it started. Our end
// of the pipe does not block: a command that stops reading must not hold the editor.
bool HostPrinter::StartCommand() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    failure_ = FailureText("print command", errno);
    return false;
  }
  const int flags = fcntl(ends[1], F_GETFL);
  if (flags < 0 || fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    failure_ = FailureText("print command", errno);
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  InitChildSignalAttributes(attributes);
  short spawnFlags = 0;
  posix_spawnattr_getflags(&attributes, &spawnFlags);
  posix_spawnattr_setflags(&attributes, static_cast<short>(spawnFlags | POSIX_SPAWN_SETPGROUP));
  posix_spawnattr_setpgroup(&attributes, 0);

  const std::string command = setting_.substr(1);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (error != 0) {
    close(ends[1]);
    failure_ = FailureText("print command", error);
    return false;
  }
  commandPid_ = pid;
  fd_ = ends[1];
  return true;
}

bool HostPrinter::OpenIfNeeded() {
  if (fd_ >= 0) return !failed_;
  stalledSinceMs_ = -1;
  stalled_ = false;
  if (setting_[0] == '|') {
    // A print command, started once per job; if it cannot be started the job stays not
    // ready until it ends.
    if (failed_) return false;
    if (!StartCommand()) failed_ = true;
    return !failed_;
  }
  // A device or a file; a file is created for the owner only, since a listing shows the
  // passwords. A device that is not there is a printer that does not answer: a missing
  // /dev/lp0 must not turn into a plain file that takes the listing and reports it printed.
  // A printer switched off may be switched on: the next test tries again.
  // A named pipe whose reader (a spooler) is not running is not ready either: the open does
  // not wait for one (ENXIO). A parallel port then waits for its printer as on DOS; anything
  // else (a named pipe, a serial line) is written without blocking, within the limit.
  const int create = IsDevicePath(setting_) ? 0 : O_CREAT;
  fd_ = open(setting_.c_str(), O_WRONLY | O_APPEND | create | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd_ < 0) return false;
  failed_ = false;
  struct stat info {};
  int portStatus = 0;
  device_ = fstat(fd_, &info) == 0 && S_ISCHR(info.st_mode) && ioctl(fd_, LPGETSTATUS, &portStatus) == 0;
  if (device_) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      close(fd_);
      fd_ = -1;
      device_ = false;
      return false;
    }
  }
  return true;
}

void HostPrinter::Fail(std::string what) {
  if (failure_.empty()) failure_ = std::move(what);
  failed_ = true;
}

// Notes that the printer takes nothing just now. True, and the job failed, once that has
// lasted for the limit (what it has is not the whole listing any more), or when the program
// is asked to end.
bool HostPrinter::StalledTooLong() {
  std::int64_t now = NowMs();
  if (stalledSinceMs_ < 0) {
    if (waitNotice_) waitNotice_();
    now = NowMs();
    stalledSinceMs_ = now;
  }
  if (TerminationRequested() != 0) {
    Fail("print job stopped: the program is ending");
  } else if (now - stalledSinceMs_ >= limits_.stallMs) {
    Fail(std::string(commandPid_ > 0 ? "print command" : "printer") + " took nothing for " +
         DurationText(limits_.stallMs));
  } else {
    return false;
  }
  stalled_ = true;
  return true;
}

std::uint8_t HostPrinter::Status() {
  if (!OpenIfNeeded()) return kPrinterNotReadyStatus;
  if (device_) {
    int portStatus = 0;
    if (ioctl(fd_, LPGETSTATUS, &portStatus) != 0) return kPrinterNotReadyStatus;
    return BiosStatus(portStatus);
  }
  // Ready when it takes output now; a reader that has gone shows here too, and the write
  // then says so.
  pollfd writable{fd_, POLLOUT, 0};
  if (poll(&writable, 1, 0) > 0) {
    stalledSinceMs_ = -1;
    return kPrinterReadyStatus;
  }
  return StalledTooLong() ? kPrinterNotReadyStatus : kPrinterBusyStatus;
}

// Writes what the printer takes, waiting for it to take more up to the limit after it last
// took anything. 0, the errno of a failed write, or -1 when it stalled (the job has failed).
int HostPrinter::WriteWithinLimit(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd_, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      stalledSinceMs_ = -1;
      continue;
    }
    if (put == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (StalledTooLong()) return -1;
    const std::int64_t left = stalledSinceMs_ + limits_.stallMs - NowMs();
    (void)WaitFor(fd_, POLLOUT, static_cast<int>(std::max<std::int64_t>(left, 1)), true);
  }
  return 0;
}

bool HostPrinter::Write(std::string_view bytes) {
  if (!OpenIfNeeded()) return false;
  const int error = device_ ? WriteAllTo(fd_, bytes) : WriteWithinLimit(bytes);
  if (error == 0) return true;
  // The print command has gone, or the device failed: not ready until the job is closed.
  if (error > 0) Fail(FailureText("printer write", error));
  return false;
}

// The closed pipe is the end of the job for the command, and its exit code says how it went.
// A command that stalled, that does not end in time, or that the program must not wait for
// (asked to end) is told to end, then killed, with all it started; then the job's own failure
// (or the overdue end) is what is reported, not the signal it was ended with.
std::string HostPrinter::EndCommand() {
  const pid_t pid = commandPid_;
  commandPid_ = -1;
  int error = 0;
  const bool waited = !stalled_ && TerminationRequested() == 0;
  CommandState state =
      waited ? WaitForCommand(pid, limits_.commandEndMs, true, error) : CommandState::Running;
  const bool toldToEnd = state == CommandState::Running;
  std::string overdue;
  if (toldToEnd) {
    if (waited && TerminationRequested() == 0) {
      overdue = "print command did not end within " + DurationText(limits_.commandEndMs);
    }
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);  // a stopped command takes it as well
    state = WaitForCommand(pid, limits_.endGraceMs, false, error);
    if (state == CommandState::Running) {
      kill(-pid, SIGKILL);
      state = WaitForCommand(pid, limits_.endGraceMs, false, error);
    }
    // The group is still the command's while it is not reaped: what it left running goes too.
    if (state == CommandState::Ended) kill(-pid, SIGKILL);
  }
  if (state == CommandState::Lost) return FailureText("print command", error);
  if (state == CommandState::Running) return "print command could not be ended";
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return toldToEnd ? overdue : CommandResult(status);
}

std::string HostPrinter::Close() {
  std::string failure = std::move(failure_);
  failure_.clear();
  if (fd_ >= 0) {
    // Linux has closed the descriptor even when close reports EINTR; a file system that
    // reports a lost write only now (NFS, a quota) does so here.
    if (close(fd_) != 0 && errno != EINTR && failure.empty()) failure = FailureText("printer close", errno);
    fd_ = -1;
  }
  if (commandPid_ > 0) {
    // A command that failed says more than the broken pipe it left behind.
    std::string result = EndCommand();
    if (!result.empty()) failure = std::move(result);
  }
  device_ = false;
  failed_ = false;
  stalled_ = false;
  stalledSinceMs_ = -1;
  return failure;
}

}  // namespace tb::host
