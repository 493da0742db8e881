#pragma once
// Helpers of the job tests: dates in the subscription field, the console's lines.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "support/program_fixture.h"

namespace tb::test {

// The plain console output as lines (CR LF or LF ends a line).
inline std::vector<std::string> ConsoleLines(const ProgramFixture& f) {
  std::vector<std::string> lines;
  std::string current;
  bool pending = false;
  for (char c : f.backend.PlainOutput()) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
      pending = false;
    } else if (c != '\r') {
      current.push_back(c);
      pending = true;
    }
  }
  if (pending) lines.push_back(current);
  return lines;
}

inline std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Lines joined with CR LF after each, as the BBS's text files hold them.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace tb::test
