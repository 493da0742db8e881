#pragma once
// The job tests that send a SIGTERM or SIGHUP: a console that raises the signal when the job
// writes a given line, and a run of the job in a child process (a death test), since a noted
// termination cannot be taken back in the process that got it.
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/program_end.h"
#include "host/process.h"
#include "support/program_fixture.h"

namespace tb::test {

// Collects the job's console lines and raises a signal, in the process itself, when a line
// that is the trigger text is written, as if the event's scheduler had sent it just then.
class SignallingBackend final : public host::ConsoleBackend {
 public:
  SignallingBackend(std::string trigger, int signal) : trigger_(std::move(trigger)), signal_(signal) {}
  void WritePlain(std::string_view cp437) override {
    if (cp437 == trigger_) raise(signal_);
  }
  void Present(const host::ScreenGrid&) override {}
  void Invalidate() override {}
  void Bell() override {}
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
  void Suspend() override {}
  void Resume() override {}

 private:
  std::string trigger_;
  int signal_;
};

struct TerminationFixture : ProgramFixture {
  TerminationFixture(const std::string& trigger, int signal) : backend(trigger, signal) {
    Settings settings;
    program = std::make_unique<Program>(backend, clock, fs, printer, settings, std::vector<std::string>{});
    program->SetHomeDirectory(dir.Path());
  }
  // Runs the job in a child with the real signal handlers; the child ends with the job's
  // exit code (0 when the job returned).
  [[noreturn]] static void RunInChild(const std::function<void()>& job) {
    host::InstallSignalHandlers();
    int code = 0;
    try {
      job();
    } catch (const ProgramEnd& end) {
      code = end.exitCode;
    }
    _exit(code);
  }
  SignallingBackend backend;
};

}  // namespace tb::test
