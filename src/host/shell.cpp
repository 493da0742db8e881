#include "host/shell.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include "host/child_process.h"
#include "host/process.h"

extern char** environ;

namespace tb::host {

namespace {

std::uint64_t runs = 0;
// The shell while it runs, for a hang-up should the program end first.
volatile pid_t runningShell = 0;

// Reaps the shell that was hung up, for at most a few hundred milliseconds.
void AwaitHungUpShell(pid_t pid) {
  for (int i = 0; i < 30; ++i) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    const struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
}

}  // namespace

void HangUpCommandProcessor() {
  const pid_t pid = runningShell;
  if (pid <= 0) return;
  // A job-control shell runs in a process group of its own, with whatever it started; a
  // plain one is the child alone. A stopped one must go on to see the hang-up.
  if (kill(-pid, SIGHUP) == 0) {
    kill(-pid, SIGCONT);
  } else {
    kill(pid, SIGHUP);
    kill(pid, SIGCONT);
  }
}

std::string CommandProcessorPath() {
  std::string shell;
  if (GetEnvironment("SHELL", shell) && !shell.empty() && shell[0] == '/') return shell;
  return "/bin/sh";
}

int RunCommandProcessor() {
  const std::string path = CommandProcessorPath();

  // The program ignores Ctrl-C and a closed pipe; the shell and what it runs must not.
  posix_spawnattr_t attributes;
  InitChildSignalAttributes(attributes);

  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return -1;

  // Counted from the start: the files may change while it runs, however it ends.
  ++runs;
  runningShell = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR && TerminationRequested() == 0) continue;
    // Asked to end: the run ends now, and the shell with it, as at a hang-up of the terminal
    // (left running it would fight the sysop's login shell for the terminal).
    HangUpCommandProcessor();
    AwaitHungUpShell(pid);
    runningShell = 0;
    return -1;
  }
  runningShell = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::uint64_t CommandProcessorRuns() { return runs; }

}  // namespace tb::host
