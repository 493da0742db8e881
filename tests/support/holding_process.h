#pragma once
// Another process that holds a file open, as a running board holds its data files: a sleep
// started with the file among its descriptors, ended when the holder goes.
#include <string>

namespace tb::test {

class HoldingProcess {
 public:
  // Starts `sleep` holding path open and waits until it runs under that name.
  explicit HoldingProcess(const std::string& path);
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  // The process id, or 0 when it could not be started.
  int Pid() const { return pid_; }

 private:
  int pid_ = 0;
};

}  // namespace tb::test
