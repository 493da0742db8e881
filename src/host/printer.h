#pragma once
// LPT1 on this host: the setting TBUSERS_PRINTER names a device or file path (default
// /dev/lp0), or "|command" for a pipe to a print command.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tb::host {

class Printer {
 public:
  virtual ~Printer() = default;
  // The BIOS status byte of printer 0: bit 7 not busy, 5 out of paper, 4 selected,
  // 3 I/O error, 0 time-out. Opens the printer at its first use.
  virtual std::uint8_t Status() = 0;
  // Writes raw bytes; false on a write error, or when the printer took nothing for its limit.
  virtual bool Write(std::string_view bytes) = 0;
  // The job has failed (a write failed, the print command could not start or stopped taking
  // output): the printer stays not ready until Close, so a readiness test need not wait.
  virtual bool JobFailed() { return false; }
  // Ends the print job (closes the device or file; closes a print command's pipe and waits for
  // the command); the next use opens it again. Empty when the job went well, otherwise what
  // failed: a write, the close, or the print command (its exit code or signal).
  virtual std::string Close() = 0;
};

// Status byte of a ready printer, of a busy one (on line, not taking characters now), and of
// one that cannot be reached.
inline constexpr std::uint8_t kPrinterReadyStatus = 0x90;
inline constexpr std::uint8_t kPrinterBusyStatus = 0x10;
inline constexpr std::uint8_t kPrinterNotReadyStatus = 0x08 | 0x01;

// How long a printer that is not a parallel port (a print command, a named pipe, a file, a
// serial line) may keep the listing waiting.
struct PrinterLimits {
  int stallMs = 5000;        // taking nothing for this long fails the job (as a piece's readiness)
  int commandEndMs = 10000;  // a print command given its whole job ends within this
  int endGraceMs = 1000;     // a command told to end (SIGTERM) has this long before SIGKILL
};

class HostPrinter final : public Printer {
 public:
  // setting: the value of TBUSERS_PRINTER, or empty.
  explicit HostPrinter(std::string setting, PrinterLimits limits = {});
  ~HostPrinter() override;
  std::uint8_t Status() override;
  bool Write(std::string_view bytes) override;
  bool JobFailed() override { return failed_; }
  std::string Close() override;
  // Called as the printer begins to keep the program waiting, so that the screen shows how
  // far the listing has come meanwhile.
  void SetWaitNotice(std::function<void()> notice) { waitNotice_ = std::move(notice); }

 private:
  bool OpenIfNeeded();
  bool StartCommand();
  int WriteWithinLimit(std::string_view bytes);
  bool StalledTooLong();
  void Fail(std::string what);
  std::string EndCommand();
  std::string setting_;
  PrinterLimits limits_;
  int fd_ = -1;           // the device, the file, or the write end of the command's pipe
  int commandPid_ = -1;   // the print command while it runs (leader of its own process group)
  bool device_ = false;   // a character device with a parallel-port status
  bool failed_ = false;   // a write failed or the command could not start: not ready
  bool stalled_ = false;  // the job failed by taking nothing for the limit, or by a termination
  std::int64_t stalledSinceMs_ = -1;  // since when the printer takes nothing, or -1
  std::string failure_;   // the first failure of this job
  std::function<void()> waitNotice_;
};

// A printer for tests: collects what is written; status as set. With writesBeforeOffLine at
// 0 or more, the printer goes off line (not ready) once that many writes have been taken.
class MemoryPrinter final : public Printer {
 public:
  std::uint8_t status = kPrinterReadyStatus;
  std::string output;
  int writes = 0;
  int writesBeforeOffLine = -1;
  int closes = 0;
  std::string closeFailure;  // what Close reports
  std::function<void()> afterWrite;  // called after each write (a key the sysop presses then)
  std::uint8_t Status() override {
    if (writesBeforeOffLine >= 0 && writes >= writesBeforeOffLine) return kPrinterNotReadyStatus;
    return status;
  }
  bool Write(std::string_view bytes) override {
    output.append(bytes);
    ++writes;
    if (afterWrite) afterWrite();
    return true;
  }
  std::string Close() override {
    ++closes;
    return closeFailure;
  }
};

}  // namespace tb::host
