#pragma once
// The command processor for the sysop's shell (Alt+J): the program named by SHELL when that is
// an absolute path, else /bin/sh. The current directory is never searched for it: on a shared
// host that would run whatever file sits in the data directory.
#include <cstdint>
#include <string>

namespace tb::host {

// The path of the command processor.
std::string CommandProcessorPath();

// Runs the command processor with Ctrl-C and the other signals back at their defaults, and
// waits for it. Its exit code, 128 + the signal that ended it, or -1 when it could not be
// started. The caller hands the terminal over (ConsoleBackend::Suspend) and takes it back.
int RunCommandProcessor();

// Hangs up the shell that RunCommandProcessor is waiting for, if any (SIGHUP to its process
// group), when the program ends before it. Safe in a signal handler.
void HangUpCommandProcessor();

// How many times the command processor has run. Whatever ran there may have changed the data
// files the program holds open (the BBS itself, a user editor), so anything that remembers a
// file's contents compares this number before it trusts what it remembers.
std::uint64_t CommandProcessorRuns();

}  // namespace tb::host
