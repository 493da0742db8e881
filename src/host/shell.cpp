#include "host/shell.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "host/process.h"

extern char** environ;

namespace tb::host {

namespace {

std::uint64_t runs = 0;

}  // namespace

std::string CommandProcessorPath() {
  std::string shell;
  if (GetEnvironment("SHELL", shell) && !shell.empty() && shell[0] == '/') return shell;
  return "/bin/sh";
}

int RunCommandProcessor() {
  const std::string path = CommandProcessorPath();

  // The program ignores Ctrl-C and a closed pipe; the shell and what it runs must not.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return -1;

  // Counted from the start: the files may change while it runs, however it ends.
  ++runs;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // Asked to end: the run ends now; the shell has the terminal's hangup or its own end.
    if (errno != EINTR || TerminationRequested() != 0) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::uint64_t CommandProcessorRuns() { return runs; }

}  // namespace tb::host
