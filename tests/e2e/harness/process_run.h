#pragma once
// Runs a real binary as a scheduled event does: in a session of its own (no controlling
// terminal), standard input /dev/null, standard output and error collected apart.
#include <cstddef>
#include <string>
#include <vector>

namespace tb::e2e {

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no "/"
  std::string workingDirectory;   // the child changes into it before it starts the program
  // inheritEnvironment: the test's environment with these NAME=VALUE entries put on top;
  // otherwise exactly these entries (and argv[0] must be a path).
  std::vector<std::string> environment;
  bool inheritEnvironment = true;
  int timeoutSeconds = 20;
};

struct ProcessResult {
  int exitCode = -1;  // 128 + the signal when one ended it (SIGKILL on time-out)
  std::string out;
  std::string err;
};

ProcessResult RunWithoutTerminal(const ProcessOptions& options);
// The characters of the longest line of an output (ASCII), for texts that must fit a terminal.
std::size_t LongestLine(const std::string& text);

// The tbusers of the build ($TB_BINARY_DIR), as an absolute path: a child changes into its
// data directory before it starts the program.
std::string TbusersPath();
bool HaveFaketime();
// faketime DATE tbusers ARGS... in directory, as RunWithoutTerminal runs it.
ProcessResult RunTbusersJob(const std::string& directory, const std::string& date,
                            const std::vector<std::string>& arguments);

}  // namespace tb::e2e
