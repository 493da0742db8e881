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
    "Converts LISTING, the sorted user listing TBUSERS.TXT that tbusers writes (Shift+F1, D),\n"
    "into the PCBoard users file USERS: one 400-byte record per listed user, in the order of\n"
    "the listing. USERS is replaced only by a conversion that reached the end of LISTING;\n"
    "one that stops early leaves USERS as it was and the users it converted in\n"
    "USERS.partial. A new file is readable by its owner only, since it holds the passwords.\n"
    "The last argument is USERS, the ones before it (joined by blanks) are LISTING. Names\n"
    "keep their case. The last line says how many users were written to which file.\n"
    "\n"
    "On a terminal the users are shown on a full screen as they are converted; otherwise the\n"
    "same lines are written plainly (without the passwords).\n"
    "\n"
    "Exit codes: 0 converted to the end of the listing; 1 the conversion stopped early (an\n"
    "entry cut short, a security level outside 0 to 255, a read or write error) and says why,\n"
    "USERS unchanged; 2 a name missing (the syntax screen), LISTING could not be opened or\n"
    "USERS not created: nothing written.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      std::fputs(argument == "--version" ? kVersion : kHelp, stdout);
      return 0;
    }
  }
  tb::host::InstallSignalHandlers();
  tb::host::IgnoreFileSizeLimitSignal();
  const tb::converter::OutputSink toStandardOutput = [](std::string_view bytes) {
    tb::host::WriteAllTo(tb::host::kStandardOutput, bytes);
  };
  const tb::converter::OutputSink toStandardError = [](std::string_view bytes) {
    tb::host::WriteAllTo(tb::host::kStandardError, bytes);
  };
  tb::host::PosixFileSystem fs;
  if (tb::host::IsTerminal(tb::host::kStandardOutput)) {
    tb::converter::TerminalScreen screen(toStandardOutput);
    return tb::converter::RunConverter(arguments, fs, screen, toStandardError);
  }
  tb::converter::PlainScreen screen(toStandardOutput);
  return tb::converter::RunConverter(arguments, fs, screen, toStandardError);
}
