#include "host/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/descriptor_output.h"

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

FILE* AsFile(void* pipe) { return static_cast<FILE*>(pipe); }

bool IsDevicePath(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

}  // namespace

HostPrinter::HostPrinter(std::string setting)
    : setting_(setting.empty() ? std::string(kDefaultPrinter) : std::move(setting)) {}

HostPrinter::~HostPrinter() { Close(); }

bool HostPrinter::OpenIfNeeded() {
  if (fd_ >= 0 || pipe_ != nullptr) return !failed_;
  if (setting_[0] == '|') {
    // A print command, started once per job; if it cannot be started the job stays not
    // ready until it ends.
    if (failed_) return false;
    // What the command says (lp's "request id is ...") would land in the middle of the
    // record screen: its output goes nowhere.
    const std::string command = "exec >/dev/null 2>&1; " + setting_.substr(1);
    pipe_ = popen(command.c_str(), "w");
    if (pipe_ == nullptr) failed_ = true;
    return !failed_;
  }
  // A device or a file; a file is created for the owner only, since a listing shows the
  // passwords. A device that is not there is a printer that does not answer: a missing
  // /dev/lp0 must not turn into a plain file that takes the listing and reports it printed.
  // A printer switched off may be switched on: the next test tries again.
  const int create = IsDevicePath(setting_) ? 0 : O_CREAT;
  fd_ = open(setting_.c_str(), O_WRONLY | O_APPEND | create | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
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
  // The pipe is written past stdio, whose fwrite gives up on an interrupted write.
  const int fd = pipe_ != nullptr ? fileno(AsFile(pipe_)) : fd_;
  // A signal that interrupts the wait of a full pipe or a slow port is no write error.
  if (WriteAllTo(fd, bytes) != 0) {
    failed_ = true;  // the print command has gone, or the device failed: not ready until reopened
    return false;
  }
  return true;
}

void HostPrinter::Close() {
  if (pipe_ != nullptr) {
    pclose(AsFile(pipe_));
    pipe_ = nullptr;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  device_ = false;
  failed_ = false;
}

}  // namespace tb::host
