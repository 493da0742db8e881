#include "host/process.h"

#include <signal.h>
#include <stdlib.h>

namespace tb::host {
namespace {

volatile sig_atomic_t terminationSignal = 0;
EmergencyRestore emergencyRestore = nullptr;

void OnTermination(int signalNumber) { terminationSignal = signalNumber; }

// A crash: put the terminal back first, then let the signal do what it always does.
void OnCrash(int signalNumber) {
  if (emergencyRestore != nullptr) emergencyRestore();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void Handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a key returns and sees the request
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  // Ctrl-C and Ctrl-Break never end the program.
  Handle(SIGINT, SIG_IGN);
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGTERM, OnTermination);
  Handle(SIGHUP, OnTermination);
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(crash, OnCrash);
}

int TerminationRequested() { return terminationSignal; }

void SetEmergencyRestore(EmergencyRestore restore) { emergencyRestore = restore; }

bool GetEnvironment(const char* name, std::string& value) {
  const char* text = getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

}  // namespace tb::host
