#include "host/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/descriptor_output.h"
#include "host/child_process.h"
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

}  // namespace

HostPrinter::HostPrinter(std::string setting)
    : setting_(setting.empty() ? std::string(kDefaultPrinter) : std::move(setting)) {}

HostPrinter::~HostPrinter() { (void)Close(); }

// The command runs under /bin/sh with the listing on its standard input. It gets Ctrl-C and
// a closed pipe back at their defaults (this program ignores both), an empty signal mask, and
// no descriptor of ours but its three standard ones. What it says (lp's "request id is ...")
// would land in the middle of the record screen: its output goes nowhere.
bool HostPrinter::StartCommand() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    failure_ = FailureText("print command", errno);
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
  // not wait for one (ENXIO). Once open, writes wait for the printer as on a device.
  const int create = IsDevicePath(setting_) ? 0 : O_CREAT;
  fd_ = open(setting_.c_str(), O_WRONLY | O_APPEND | create | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd_ < 0) return false;
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  failed_ = false;
  struct stat info {};
  int portStatus = 0;
  device_ = fstat(fd_, &info) == 0 && S_ISCHR(info.st_mode) && ioctl(fd_, LPGETSTATUS, &portStatus) == 0;
  return true;
}

std::uint8_t HostPrinter::Status() {
  if (!OpenIfNeeded()) return kPrinterNotReadyStatus;
  if (device_) {
    int portStatus = 0;
    if (ioctl(fd_, LPGETSTATUS, &portStatus) != 0) return kPrinterNotReadyStatus;
    return BiosStatus(portStatus);
  }
  return kPrinterReadyStatus;
}

bool HostPrinter::Write(std::string_view bytes) {
  if (!OpenIfNeeded()) return false;
  if (const int error = WriteAllTo(fd_, bytes); error != 0) {
    // The print command has gone, or the device failed: not ready until the job is closed.
    if (failure_.empty()) failure_ = FailureText("printer write", error);
    failed_ = true;
    return false;
  }
  return true;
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
    // The closed pipe is the end of the job for the command; its exit code says how it went.
    int status = 0;
    pid_t ended;
    // Asked to end: a print command that does not end is not waited for.
    while ((ended = waitpid(commandPid_, &status, 0)) < 0 && errno == EINTR && TerminationRequested() == 0) {
    }
    commandPid_ = -1;
    // A command that failed says more than the broken pipe it left behind.
    std::string result = ended < 0 ? FailureText("print command", errno) : CommandResult(status);
    if (!result.empty()) failure = std::move(result);
  }
  device_ = false;
  failed_ = false;
  return failure;
}

}  // namespace tb::host
