#include "jobs/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

#include "core/conversions.h"
#include "core/coordination_lock.h"
#include "core/program.h"
#include "core/program_end.h"
#include "jobs/jobs.h"

namespace tb {
namespace {

// There are no drive letters on this host; the samples show the "C" a sysop knows.
constexpr std::string_view kDrive = "C";

void WriteLines(Program& p, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) p.console.WriteLine(line);
}

[[noreturn]] void BulletinUsage(Program& p) {
  WriteLines(p, {"Statistics bulletin parameter used without", "specifying a path and file name!",
                 "", "SAMPLE USAGE:"});
  p.console.WriteLine(std::string(kDrive) + ">TBUSERS /S " + std::string(kDrive) +
                      ":\\TB\\DISPLAY\\BULLET1");
  EndProgram(1);
}

[[noreturn]] void NoticesUsage(Program& p) {
  WriteLines(p, {"Subscription date notification parameter", "used without specifying an appropriate",
                 "number of days, without specifying any", "number of days or without specifying your",
                 "display path!", "", "SAMPLE USAGE:"});
  p.console.WriteLine(std::string(kDrive) + ">TBUSERS /N 30 " + std::string(kDrive) +
                      ":\\TB\\DISPLAY");
  p.console.WriteLine("Refer to TBUSERS documentation for additional help!");
  EndProgram(1);
}

[[noreturn]] void SecurityUsage(Program& p) {
  WriteLines(p, {"Subscription date expiration parameter", "used without specifying an appropriate",
                 "security level!", "", "SAMPLE USAGE:"});
  p.console.WriteLine(std::string(kDrive) + ">TBUSERS /C 5");
  p.console.WriteLine("Refer to TBUSERS documentation for additional help!");
  EndProgram(1);
}

// A whole number that fits the 16-bit value the jobs take; a larger one is refused rather
// than wrapped into some other level or day count.
std::optional<std::int16_t> SixteenBitNumber(const std::string& text) {
  std::int32_t value = 0;
  if (!ReadInteger(text, value)) return std::nullopt;
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(value);
}

// A path argument: blanks trimmed, case kept (a Unix path upper-cased is another path).
std::string PathArgument(const Program& p, std::size_t index) {
  if (index >= p.arguments.size() || p.arguments[index] == kDryRunOption) return {};
  return TrimBlanks(p.arguments[index]);
}

// A job holds the coordination lock for its whole run: it starts on the live files, and no
// pack or rebuild of another tbusers replaces them under it.
void RunJob(Program& p, std::string_view function, const std::function<void()>& job) {
  const CoordinationLock lock = CoordinationLock::Shared(p, function, false);
  if (!lock.Held()) EndProgram(1);
  job();
}

}  // namespace

std::string SplitJobPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = path.substr(nameStart);
  name = name.substr(0, name.find('.'));
  if (name.size() > 8) name = name.substr(0, 8);
  std::string result(path.substr(0, nameStart));
  result.append(name);
  return result;
}

bool CommandLineOnlyReads(const Program& p) {
  for (const std::string& argument : p.arguments) {
    const std::string word = TrimUpper(argument);
    if (word == "/S" || word == "/N") return true;
    if (word == "/C") {
      return std::find(p.arguments.begin(), p.arguments.end(), kDryRunOption) != p.arguments.end();
    }
  }
  return false;
}

void DispatchCommandLine(Program& p) {
  // The journal's switches take the rest of the line as theirs.
  if (!p.arguments.empty() && (p.arguments[0] == "--undo" || p.arguments[0] == "--restore")) {
    const std::vector<std::string> words(p.arguments.begin() + 1, p.arguments.end());
    (p.arguments[0] == "--undo" ? p.switches.undo : p.switches.restore)(p, words);
    EndProgram(0);
  }
  for (std::size_t i = 0; i < p.arguments.size(); ++i) {
    const std::string word = TrimUpper(p.arguments[i]);
    if (word == "/S") {
      const std::string path = SplitJobPath(PathArgument(p, i + 1));
      if (path.empty()) BulletinUsage(p);
      RunJob(p, "Statistics bulletin", [&] { p.switches.statisticsBulletin(p, path); });
      EndProgram(0);
    }
    if (word == "/N") {
      if (i + 2 >= p.arguments.size()) NoticesUsage(p);
      const std::optional<std::int16_t> days = SixteenBitNumber(p.arguments[i + 1]);
      if (!days || *days < 15 || *days > 60) NoticesUsage(p);
      // The display directory is a directory, not a file base: its last part is kept whole
      // (cut to 8 characters, /srv/bbs/bulletins would name a directory that is not there).
      const std::string path = PathArgument(p, i + 2);
      if (path.size() < 2) NoticesUsage(p);
      RunJob(p, "Subscription notices", [&] { p.switches.notices(p, *days, path); });
      EndProgram(0);
    }
    if (word == "/C") {
      if (i + 1 >= p.arguments.size()) SecurityUsage(p);
      const std::optional<std::int16_t> level = SixteenBitNumber(p.arguments[i + 1]);
      if (!level) SecurityUsage(p);
      RunJob(p, "Security change", [&] { p.switches.securityChange(p, *level); });
      EndProgram(0);
    }
  }
}

}  // namespace tb
