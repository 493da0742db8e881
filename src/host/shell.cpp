#include "host/shell.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

// Waits for the shell to end: true with its status; false when the program is asked to end
// first, or the shell cannot be waited for. The ending signals are blocked by the caller and
// let in only inside ppoll, so one that comes between the spawn and the wait is not slept
// through.
bool AwaitShell(pid_t pid, const sigset_t& waiting, int& status) {
  // Through syscall: glibc's own declaration lacks C linkage in some releases.
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool done = false;
  while (TerminationRequested() == 0) {
    pid_t reaped = 0;
    if (ended >= 0) {
      pollfd shell{ended, POLLIN, 0};
      const int ready = ppoll(&shell, 1, nullptr, &waiting);
      if (ready < 0 && errno != EINTR) {
        close(ended);
        ended = -1;
      }
      if (ready <= 0) continue;
      reaped = waitpid(pid, &status, WNOHANG);
    } else {
      // No process descriptor (a kernel before 5.3, or ppoll failed): the plain wait, which
      // a request that came just before it does not wake.
      sigset_t blocked;
      pthread_sigmask(SIG_SETMASK, &waiting, &blocked);
      reaped = waitpid(pid, &status, 0);
      const int error = errno;
      pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
      errno = error;
    }
    if (reaped == pid) {
      done = true;
      break;
    }
    if (reaped < 0 && errno != EINTR) break;
  }
  if (ended >= 0) close(ended);
  return done;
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

  // A request to end that comes from here on is seen by the wait below, however soon it comes.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigset_t waiting;
  pthread_sigmask(SIG_BLOCK, &ending, &waiting);
  if (TerminationRequested() != 0) {
    pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
    return -1;
  }

  // The program ignores Ctrl-C and a closed pipe; the shell and what it runs must not.
  posix_spawnattr_t attributes;
  InitChildSignalAttributes(attributes);

  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
    return -1;
  }

  // Counted from the start: the files may change while it runs, however it ends.
  ++runs;
  runningShell = pid;
  int status = 0;
  const bool ended = AwaitShell(pid, waiting, status);
  pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
  if (!ended) {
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
