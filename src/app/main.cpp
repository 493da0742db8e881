// tbusers: the full-screen editor of the BBS's user file without arguments, one scheduled
// job with them.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_command.h"
#include "app/tbusers_program.h"
#include "core/program.h"
#include "core/settings.h"
#include "host/clock.h"
#include "host/console_backend.h"
#include "host/file_system.h"
#include "host/printer.h"
#include "host/process.h"
#include "host/stdout_backend.h"
#include "host/terminal_backend.h"
#include "host/terminal_options.h"

namespace {

constexpr const char* kVersion = "tbusers 1.2\n";

// Adjacent literals join into one string, so each line carries its own \n; fputs adds none.
constexpr const char* kHelp =
    "usage: tbusers                   edit TBUSERS.DAT of the current directory\n"
    "                                 (80 x 25, or 80 x 24 without the help line)\n"
    "       tbusers /S path           write the user statistics bulletin path.BBS\n"
    "                                 and path.CLR\n"
    "       tbusers /N days dir       write subscription notices (days 15-60)\n"
    "                                 into dir\n"
    "       tbusers /C level          give expired subscriptions this security level\n"
    "       tbusers /C level --dry-run, tbusers /N days dir --dry-run\n"
    "                                 show what the job would change or write;\n"
    "                                 change nothing\n"
    "       tbusers --check [-v]      check TBUSERS.DAT, .PTR and .MSG (read-only);\n"
    "                                 exit 0 all well (silent unless -v), 1 problems\n"
    "                                 found, 2 unreadable\n"
    "       tbusers --export csv|json [--with-passwords] [FILE]\n"
    "                                 every record as CSV or JSON Lines, to FILE or\n"
    "                                 standard output; passwords only with\n"
    "                                 --with-passwords\n"
    "       tbusers --duplicates passwords|birthdates|phones [--json]\n"
    "                         [--with-passwords]\n"
    "                                 each shared value once, with the records that\n"
    "                                 hold it; passwords only with --with-passwords\n"
    "       tbusers --history [NAME] [--json] [--with-passwords]\n"
    "                                 every change of TBUSERS.JNL, newest first;\n"
    "                                 passwords only with --with-passwords\n"
    "       tbusers --undo ID [--dry-run]\n"
    "                                 take a journal entry back, field by field\n"
    "       tbusers --restore ID|NAME|--all-of-pack ID [--dry-run]\n"
    "                                 bring back users a pack removed\n"
    "       tbusers --help | -h | --version\n"
    "\n"
    "The files are TBUSERS.DAT, TBUSERS.PTR and TBUSERS.MSG of the current directory.\n"
    "A run with arguments asks nothing and writes plain lines to standard output.\n"
    "Exit codes: 0 done; 1 a usage text, a job error, a missing file or a refused\n"
    "start-up question; 2 no argument was a switch (\"Invalid command line\n"
    "parameter!\"); otherwise the OS error number of a failed file operation.\n"
    "\n"
    "Environment:\n"
    "  TBUSERS_PRINTER           the printer: a device or file path, or |command\n"
    "                            (default /dev/lp0)\n"
    "  TBUSERS_INITIAL_PASSWORD  password of the first record of a new TBUSERS.DAT\n"
    "                            (at most 14 characters; unset: a random one)\n"
    "  TBUSERS_ESC_DELAY         milliseconds a lone Esc waits for the rest of a key\n"
    "                            (default 50; more over slow ssh links)\n"
    "  TBUSERS_CHARSET           utf8, ascii or cp437 (default: by the locale)\n"
    "\n"
    "Keys: the menu under the record lists the field commands. Use Shift+F1..F10\n"
    "where the original program used Alt+F1..F10: desktops and the Linux console\n"
    "keep Alt+F1..F4. In rxvt, Eterm and on the Linux console (by TERM) F11/F12\n"
    "are Shift+F1/F2 as well.\n";

// 0 when an argument asks for the help or the version, which are answered before anything
// else is looked at; -1 otherwise.
int AnswerHelpOrVersion(const std::vector<std::string>& arguments) {
  // The whole list is searched, not just its first word, so "/S path --help" prints the help and
  // starts no job. The first match in argument order wins: "--version -h" prints the version
  // alone. The comparison is exact, so "--HELP" does not count.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    }
  }
  // Negative because 0 and above are exit codes, which main returns at once.
  return -1;
}

// Both kinds of run come through here and differ only in the backend and in whether arguments is
// empty. The result is the exit code. A message for the user goes into fatalLine instead of being
// printed, because in an interactive run the terminal is still the backend's at this point.
int Run(tb::host::ConsoleBackend& backend, std::vector<std::string> arguments, std::string& fatalLine) {
  const tb::Settings settings = tb::SettingsFromEnvironment();
  tb::host::HostPrinter printer(settings.printer);
  tb::host::PosixFileSystem fs;
  tb::host::SystemClock clock;
  // Declared last because it is built from the objects above; locals are destroyed in reverse
  // order, so the program goes before its printer, file system and clock.
  tb::Program program(backend, clock, fs, printer, settings, std::move(arguments));
  // Set only now because the notice needs the program and the program needs the printer. The
  // lambda holds the program by reference, so it may be called only while Run is active.
  printer.SetWaitNotice([&program] { program.console.Flush(); });
  tb::RegisterAll(program);
  return tb::RunTbusers(program, fatalLine);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own name is left out, so an empty list means a plain "tbusers", which opens the
  // editor.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const int code = AnswerHelpOrVersion(arguments); code >= 0) return code;
  // A negative code means the arguments were not a report command, and the run goes on as a job or
  // as the editor. A report that was answered returns here, before the signal handlers and the
  // settings check below.
  if (const int code = tb::RunReportCommand(arguments); code >= 0) return code;

  // Installed before either backend exists, so a signal that arrives while the terminal is being
  // set up already finds the handlers in place.
  tb::host::InstallSignalHandlers();
  // Refused in one line before any file or the terminal is touched.
  if (const std::string why = tb::SettingsRefusal(); !why.empty()) {
    std::fprintf(stderr, "tbusers: %s\n", why.c_str());
    return 1;
  }
  // Filled by Run or by one of the catch blocks, and printed only at the end, once the terminal
  // has been given back.
  std::string fatalLine;
  int code = 0;

  if (!arguments.empty()) {
    // A job: plain lines on standard output; the terminal, if there is one, is left alone.
    tb::host::StdoutBackend backend;
    try {
      // The list is moved away here and must not be read afterwards; the choice between job and
      // editor has already been made.
      code = Run(backend, std::move(arguments), fatalLine);
    } catch (const std::exception& error) {
      fatalLine = std::string("tbusers: internal error: ") + error.what();
      code = 70;
    }
  } else {
    // Refused in one line, before any file is looked at.
    std::string why;
    tb::host::TerminalOptions options;
    std::unique_ptr<tb::host::TerminalBackend> terminal;
    // Both steps report through why and both leave terminal null on failure, so the one test below
    // covers bad options as well as a terminal that cannot be opened.
    if (tb::host::TerminalOptionsFromEnvironment(options, why)) terminal = tb::host::TerminalBackend::Open(options, why);
    if (terminal == nullptr) {
      std::fprintf(stderr, "tbusers: %s\n", why.c_str());
      return 1;
    }
    // Caught here rather than around the whole of main, so that an exception still leads to the
    // Close below and its message appears on a restored terminal.
    try {
      // The empty list marks the run as interactive; ExitHandler draws the closing screen only
      // when the program has no arguments.
      code = Run(*terminal, {}, fatalLine);
    } catch (const std::exception& error) {
      fatalLine = std::string("tbusers: internal error: ") + error.what();
      code = 70;
    }
    // The closing screen stays; the terminal gets its own settings back, and keys typed
    // but not read are dropped, so none of them reach the shell.
    if (!terminal->Close()) {
      // Only a warning: the exit code still tells how the run itself ended.
      std::fprintf(stderr, "tbusers: the terminal's settings could not be put back (try: stty sane)\n");
    }
  }

  if (!fatalLine.empty()) std::fprintf(stderr, "%s\n", fatalLine.c_str());
  return code;
}
