#include "app/report_command.h"

#include <strings.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "core/coordination_lock.h"
#include "core/settings.h"
#include "host/clock.h"
#include "host/file_system.h"
#include "host/path_names.h"
#include "host/process.h"
#include "host/report_output.h"
#include "jobs/journal_history.h"
#include "report/duplicate_report.h"
#include "report/user_export.h"
#include "report/user_file_check.h"

namespace tb {
namespace {

constexpr int kCannotRun = 2;

// A report reads the files under the coordination lock, so that no pack or rebuild of another
// tbusers replaces them halfway.
DirectoryLock ReportLock(host::FileSystem& fs, const std::string& directory, std::string_view report) {
  return TakeDirectoryLock(fs, directory, report, false, JobLockWaitFromEnvironment());
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "tbusers: %s\n", why.c_str());
  return kCannotRun;
}

int RunCheck(host::FileSystem& fs, const std::vector<std::string>& arguments) {
  bool verbose = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] != "-v" && arguments[i] != "--verbose") {
      return Refuse("--check takes only -v (see tbusers --help)");
    }
    verbose = true;
  }
  const std::string directory = fs.CurrentDirectory();
  const DirectoryLock lock = ReportLock(fs, directory, "Check");
  if (!lock.held) return Refuse(lock.refusal);
  const CheckOutcome outcome = CheckUserFiles(fs, directory, verbose);
  std::fputs(outcome.report.c_str(), stdout);
  if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
  return outcome.exitCode;
}

// The board's own files are never an export's output: renamed over, one would be lost (the
// journal with the only copy of the users a pack removed, the BBS's log of security changes,
// the pointers kept from before a Shift+F2) or, the lock file, no longer be the one the other
// runs hold.
bool NamesBoardFile(std::string_view path) {
  const std::string name = host::BaseNameOf(std::string(path));
  for (const char* dataFile :
       {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG", "TBUSERS.JNL", "TBUSERS.CHG", "TBUSERS.LCK", "TBUSERS.$SG"}) {
    if (strcasecmp(name.c_str(), dataFile) == 0) return true;
  }
  return false;
}

int RunExport(host::FileSystem& fs, const std::vector<std::string>& arguments) {
  ExportOptions options;
  std::string format;
  std::string file;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--with-passwords") {
      options.withPasswords = true;
    } else if (format.empty() && (strcasecmp(word.c_str(), "csv") == 0 || strcasecmp(word.c_str(), "json") == 0)) {
      format = word;
    } else if (!format.empty() && file.empty() && !word.empty() && word[0] != '-') {
      file = word;
    } else {
      return Refuse("usage: tbusers --export csv|json [--with-passwords] [FILE]");
    }
  }
  if (format.empty()) return Refuse("usage: tbusers --export csv|json [--with-passwords] [FILE]");
  options.format = strcasecmp(format.c_str(), "json") == 0 ? ExportFormat::kJson : ExportFormat::kCsv;
  if (NamesBoardFile(file)) return Refuse(file + ": the export does not overwrite a data file");

  host::SystemClock clock;
  options.today = clock.Today();
  std::unique_ptr<host::ReportOutput> out;
  if (file.empty()) {
    out = host::StandardOutput();
  } else {
    // Ctrl-C or a SIGTERM halfway would leave the unfinished export beside its name until the
    // next export of that name: the export stops at its next write and takes it back.
    host::InstallReportSignalHandlers();
    int error = 0;
    // With the passwords in it the file is for its owner's eyes only.
    out = host::CreateReplacingFile(fs, file, options.withPasswords, error);
    if (!out) return Refuse(file + ": " + host::ErrorText(error));
  }
  const std::string directory = fs.CurrentDirectory();
  const DirectoryLock lock = ReportLock(fs, directory, "Export");
  // The wait for the lock gives up when a termination is asked for.
  if (const int ended = host::TerminationRequested(); ended != 0) return 128 + ended;
  if (!lock.held) return Refuse(lock.refusal);
  std::string error;
  const int code = ExportUsers(fs, directory, options, *out, error);
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  return code;
}

int RunDuplicates(host::FileSystem& fs, const std::vector<std::string>& arguments) {
  constexpr const char* kUsage = "usage: tbusers --duplicates passwords|birthdates|phones [--json] [--with-passwords]";
  DuplicateReportOptions options;
  bool kindGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--json") {
      options.json = true;
    } else if (word == "--with-passwords") {
      options.withPasswords = true;
    } else if (!kindGiven && strcasecmp(word.c_str(), "passwords") == 0) {
      options.kind = kPasswordKind;
      kindGiven = true;
    } else if (!kindGiven && strcasecmp(word.c_str(), "birthdates") == 0) {
      options.kind = kBirthDateKind;
      kindGiven = true;
    } else if (!kindGiven && strcasecmp(word.c_str(), "phones") == 0) {
      options.kind = kPhoneKind;
      kindGiven = true;
    } else {
      return Refuse(kUsage);
    }
  }
  if (!kindGiven) return Refuse(kUsage);
  const std::string directory = fs.CurrentDirectory();
  const DirectoryLock lock = ReportLock(fs, directory, "Duplicates");
  if (!lock.held) return Refuse(lock.refusal);
  const std::unique_ptr<host::ReportOutput> out = host::StandardOutput();
  std::string error;
  const int code = WriteDuplicateReport(fs, directory, options, *out, error);
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  return code;
}

int RunHistory(host::FileSystem& fs, const std::vector<std::string>& arguments) {
  std::vector<std::string> problems;
  const std::unique_ptr<host::ReportOutput> out = host::StandardOutput();
  const int code = ShowJournalHistory(fs, fs.CurrentDirectory(), arguments, *out, problems);
  for (const std::string& line : problems) std::fprintf(stderr, "tbusers: %s\n", line.c_str());
  return code;
}

}  // namespace

int RunReportCommand(host::FileSystem& fs, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return -1;
  if (arguments[0] == "--check") return RunCheck(fs, arguments);
  if (arguments[0] == "--export") return RunExport(fs, arguments);
  if (arguments[0] == "--duplicates") return RunDuplicates(fs, arguments);
  if (arguments[0] == "--history") return RunHistory(fs, arguments);
  return -1;
}

int RunReportCommand(const std::vector<std::string>& arguments) {
  host::PosixFileSystem fs;
  return RunReportCommand(fs, arguments);
}

}  // namespace tb
