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
  // Writes raw bytes; false on a write error.
  virtual bool Write(std::string_view bytes) = 0;
  // Ends the print job (closes the device or file; closes a print command's pipe and waits for
  // the command); the next use opens it again. Empty when the job went well, otherwise what
  // failed: a write, the close, or the print command (its exit code or signal).
  virtual std::string Close() = 0;
};

// Status byte of a ready printer, and of one that cannot be reached.
inline constexpr std::uint8_t kPrinterReadyStatus = 0x90;
inline constexpr std::uint8_t kPrinterNotReadyStatus = 0x08 | 0x01;

class HostPrinter final : public Printer {
 public:
  explicit HostPrinter(std::string setting);  // the value of TBUSERS_PRINTER, or empty
  ~HostPrinter() override;
  std::uint8_t Status() override;
  bool Write(std::string_view bytes) override;
  std::string Close() override;

 private:
  bool OpenIfNeeded();
  bool StartCommand();
  std::string setting_;
  int fd_ = -1;           // the device, the file, or the write end of the command's pipe
  int commandPid_ = -1;   // the print command while it runs
  bool device_ = false;   // a character device with a parallel-port status
  bool failed_ = false;   // a write failed or the command could not start: not ready
  std::string failure_;   // the first failure of this job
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
