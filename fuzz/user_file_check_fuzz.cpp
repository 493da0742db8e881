// The check and the duplicate report on a TBUSERS.DAT of any bytes (TBUSERS.PTR and .MSG
// empty): they end, read nothing past the file, report a shift at most once and show at most
// 20 lines of a kind; the report is empty exactly when the exit code says all is well.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/file_system.h"
#include "report/duplicate_report.h"
#include "report/user_file_check.h"

namespace {

// A plain array, not a std::string: it must outlive the clean-up that runs at exit.
char directoryName[] = "/tmp/tb_check_fuzz_XXXXXX";

std::string Directory() {
  static const bool made = [] {
    if (mkdtemp(directoryName) == nullptr) std::abort();
    // Gone with the fuzzer's run: three small files and their directory.
    std::atexit([] {
      for (const char* file : {"/TBUSERS.DAT", "/TBUSERS.PTR", "/TBUSERS.MSG"}) {
        (void)std::remove((std::string(directoryName) + file).c_str());
      }
      (void)rmdir(directoryName);
    });
    return true;
  }();
  (void)made;
  return directoryName;
}

void WriteFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(Directory() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void CheckReport(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  int shifts = 0;
  int shownOfKind = 0;
  while (std::getline(lines, line)) {
    if (line.find("look shifted") != std::string::npos) ++shifts;
    shownOfKind = line.rfind("  ", 0) == 0 ? shownOfKind + 1 : 0;
    if (shownOfKind > 21) std::abort();  // 20 findings and the "... and N more" line
  }
  if (shifts > 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteFile("TBUSERS.DAT", data, size);
  WriteFile("TBUSERS.PTR", data, 0);
  WriteFile("TBUSERS.MSG", data, 0);
  tb::host::PosixFileSystem fs;
  const tb::CheckOutcome outcome = tb::CheckUserFiles(fs, Directory(), false);
  if (outcome.exitCode != 0 && outcome.exitCode != 1) std::abort();
  if ((outcome.exitCode == 0) != outcome.report.empty()) std::abort();
  CheckReport(outcome.report);
  for (const tb::DuplicateKind kind : {tb::kPasswordKind, tb::kBirthDateKind, tb::kPhoneKind}) {
    const tb::DuplicateReportOutcome duplicates = tb::ReportDuplicates(fs, Directory(), {kind, true, true});
    if (duplicates.exitCode != 0 || duplicates.report.rfind("{\"kind\":", 0) != 0) std::abort();
  }
  return 0;
}
