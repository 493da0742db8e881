#include "host/process.h"

#include <sched.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "host/shell.h"

namespace tb::host {

namespace {

volatile sig_atomic_t terminationSignal = 0;
// Read and written from signal handlers: a plain pointer-sized store is atomic on our hosts.
volatile EmergencyRestore emergencyRestore = nullptr;

void OnTermination(int signalNumber) { terminationSignal = signalNumber; }

// A crash, or any other signal that ends the process (SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ,
// ...): the sysop gets a usable terminal back before the default action (end, core dump) runs.
void RestoreThenDefault(int signalNumber) {
  HangUpCommandProcessor();
  const EmergencyRestore restore = emergencyRestore;
  if (restore != nullptr) restore();
  // SA_RESETHAND has put back the default action and SA_NODEFER leaves the signal unblocked,
  // so this ends the process here with the right status.
  raise(signalNumber);
}

void Install(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  // Ctrl-C and Ctrl-Break never end the program; a vanished reader of a pipe is a write error.
  Install(SIGINT, SIG_IGN, 0);
  Install(SIGPIPE, SIG_IGN, 0);
  // No SA_RESTART: a wait for a key must wake up and see the request.
  Install(SIGTERM, OnTermination, 0);
  Install(SIGHUP, OnTermination, 0);
  for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    Install(crash, RestoreThenDefault, SA_RESETHAND | SA_NODEFER);
  }
  // The signals a sysop or the system may send that end a process by default; one that the
  // caller ignores (nohup, a batch system) stays ignored.
  std::vector<int> ending = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                             SIGIO, SIGPWR, SIGSTKFLT};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ending.push_back(s);
  for (const int s : ending) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    Install(s, RestoreThenDefault, SA_RESETHAND | SA_NODEFER);
  }
}

void InstallReportSignalHandlers() {
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    // One that the caller ignores (nohup, a job started in the background) stays ignored.
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    Install(s, OnTermination, 0);
  }
}

int TerminationRequested() { return terminationSignal; }

void NoteTermination(int signalNumber) {
  if (terminationSignal == 0) terminationSignal = signalNumber;
}

void SetEmergencyRestore(EmergencyRestore restore) { emergencyRestore = restore; }

bool GetEnvironment(const char* name, std::string& value) {
  const char* text = getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace tb::host
