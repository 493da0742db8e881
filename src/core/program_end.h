#pragma once
// The ways a run ends early. Both are caught by the program's runner, which then runs the
// exit handler once and ends the process with the code.
#include <stdexcept>
#include <string>

namespace tb {

// The program ends with this exit code (a refused start-up question, a usage text, a job's
// own error, a termination signal).
struct ProgramEnd {
  int exitCode;
  // Lines for standard error once the terminal is restored, for a reason the closing screen
  // would otherwise wipe from sight (empty: none).
  std::string lastLines;
};

// A failed read, write, seek or count on a data file: ends the program with the errno.
struct FatalFileError : std::runtime_error {
  FatalFileError(std::string path, int error);
  std::string path;
  int error;
};

[[noreturn]] void EndProgram(int exitCode, std::string lastLines = {});
[[noreturn]] void FailOnFile(const std::string& path, int error);

}  // namespace tb
