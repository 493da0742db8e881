// tb2pcb: converts the sorted user listing TBUSERS.TXT into a PCBoard users file.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "host/descriptor_output.h"
#include "host/file_system.h"
#include "host/process.h"
#include "host/standard_streams.h"

namespace {

constexpr const char* kVersion = "tb2pcb 1.0\n";

constexpr const char* kHelp =
    "usage: tb2pcb LISTING USERS\n"
    "       tb2pcb -h | --help | --version\n"
    "\n"
    "Converts LISTING, the sorted user listing TBUSERS.TXT that tbusers writes\n"
    "(Shift+F1, D), into the PCBoard users file USERS: one 400-byte record per\n"
    "listed user, in the order of the listing. USERS is replaced only by a\n"
    "conversion that reached the end of LISTING; one that stops early leaves USERS\n"
    "as it was and the users it converted in USERS.partial. A new file is readable\n"
    "by its owner only, since it holds the passwords. The last argument is USERS,\n"
    "the ones before it (joined by blanks) are LISTING. Names keep their case. The\n"
    "last line says how many users were written to which file.\n"
    "\n"
    "On a terminal the users are shown on a full screen as they are converted;\n"
    "otherwise the same lines are written plainly (without the passwords).\n"
    "\n"
    "Exit codes: 0 converted to the end of the listing; 1 the conversion stopped\n"
    "early (an entry cut short, a security level outside 0 to 255, a read or write\n"
    "error) and says why, USERS unchanged; 2 a name missing (the syntax screen),\n"
    "LISTING could not be opened or USERS not created: nothing written.\n";

}  // namespace

// Options are dealt with before any file or screen is set up. After that the kind of standard
// output picks the screen, and RunConverter's result becomes the exit code.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // An option counts in any position and the first one found wins: "a b --version" prints the
  // version and converts nothing, "-h --version" prints the help.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      std::fputs(argument == "--version" ? kVersion : kHelp, stdout);
      return 0;
    }
  }
  tb::host::InstallSignalHandlers();
  tb::host::IgnoreFileSizeLimitSignal();
  // The bytes must be dealt with before this returns, since PlainScreen writes its next lines over
  // the same buffer.
  const tb::converter::OutputSink toStandardOutput = [](std::string_view bytes) {
    tb::host::WriteAllTo(tb::host::kStandardOutput, bytes);
  };
  const tb::converter::OutputSink toStandardError = [](std::string_view bytes) {
    tb::host::WriteAllTo(tb::host::kStandardError, bytes);
  };
  tb::host::PosixFileSystem fs;
  // Only standard output decides: with it redirected to a file, a run started from a terminal
  // still gets PlainScreen, whose ShowsSecrets is false.
  if (tb::host::IsTerminal(tb::host::kStandardOutput)) {
    tb::converter::TerminalScreen screen(toStandardOutput);
    return tb::converter::RunConverter(arguments, fs, screen, toStandardError);
  }
  // Flush holds back anything under 64 KB and destruction sends nothing, so the last lines come
  // out only through Close, which main leaves to the run.
  tb::converter::PlainScreen screen(toStandardOutput);
  return tb::converter::RunConverter(arguments, fs, screen, toStandardError);
}
