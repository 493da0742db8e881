#include "support/holding_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

namespace tb::test {

HoldingProcess::HoldingProcess(const std::string& path) {
  // Opened without close-on-exec, so the sleep keeps it.
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  const pid_t child = fork();
  if (child == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);
  if (child < 0) return;
  pid_ = static_cast<int>(child);
  // Until the exec is done, the process still has the test's name.
  const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(comm);
    std::string name;
    if (std::getline(in, name) && name == "sleep") return;
    struct timespec pause = {0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

HoldingProcess::~HoldingProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace tb::test
