#pragma once
// Signals and the end of the process. Ctrl-C is ignored; SIGTERM and SIGHUP are noted so
// that the program ends through its exit handler at its next wait; a crash signal and every
// other signal that ends a process by default (SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, ...) put the
// terminal back and then take their default action (SIGQUIT still dumps core).
#include <string>

namespace tb::host {

// Installs the handlers. interactive: the terminal is in raw mode and must be restored.
void InstallSignalHandlers();

// For a report that writes a file: Ctrl-C (SIGINT), SIGTERM and SIGHUP are noted, so that the
// report stops between two writes and takes its unfinished file back, instead of ending where
// it stands and leaving that file beside its name.
void InstallReportSignalHandlers();

// The signal number of a SIGTERM or SIGHUP (or a report's SIGINT) that arrived, or 0.
int TerminationRequested();

// Notes a termination as if that signal had arrived (the terminal backend does so with SIGHUP
// when the terminal goes away without one); an earlier request is kept.
void NoteTermination(int signalNumber);

// A routine that puts the terminal back, safe to call from a signal handler (only
// async-signal-safe calls); the terminal backend registers it while in raw mode.
using EmergencyRestore = void (*)();
void SetEmergencyRestore(EmergencyRestore restore);

// The value of an environment variable, or nothing.
bool GetEnvironment(const char* name, std::string& value);

// The processors this process may run on (its affinity, as taskset or a container sets it),
// at least 1.
unsigned UsableProcessors();

}  // namespace tb::host
