#include "host/process.h"

#include <signal.h>
#include <stdlib.h>

namespace tb::host {

namespace {

volatile sig_atomic_t terminationSignal = 0;
// Read and written from signal handlers: a plain pointer-sized store is atomic on our hosts.
volatile EmergencyRestore emergencyRestore = nullptr;

void OnTermination(int signalNumber) { terminationSignal = signalNumber; }

// A crash: the sysop gets a usable terminal back before the default action (core dump) runs.
void OnCrash(int signalNumber) {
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
  for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(crash, OnCrash, SA_RESETHAND | SA_NODEFER);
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

}  // namespace tb::host
