// The dry runs of the jobs (--dry-run): the same pass over TBUSERS.DAT and the same choice of
// users as the jobs, told one line per user; no record, log, notice or bulletin is written.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "core/conversions.h"
#include "core/program.h"
#include "core/program_end.h"
#include "jobs/job_selection.h"
#include "jobs/jobs.h"
#include "jobs/subscription_age.h"
#include "jobs/user_scan.h"

namespace tb {
namespace {

void ScanFailed(Program& p) {
  p.console.WriteLine("An error occurred reading TBUSERS.DAT!");
  p.console.WriteLine("Operation halting!");
  EndProgram(1);
}

// Record number as the record screen shows it, the name, and the subscription date that
// decided.
std::string UserLine(const std::uint8_t* bytes, std::int32_t n) {
  const std::int32_t subscriptionDate = Int32At(bytes, user_field::kSubscriptionDate);
  return "Record " + NumberText(n + 1) + ", " + LineSafeText(StringAt(bytes, user_field::kUserName)) +
         ", subscription of " + FormatPackedDateTime(subscriptionDate).substr(0, 8) + ": ";
}

}  // namespace

void DryRunStatisticsBulletin(Program& p, const std::string& basePath) {
  p.console.WriteLine("Dry run: nothing is written.");
  p.console.WriteLine("Would write " + basePath + ".BBS and " + basePath + ".CLR");
}

void DryRunSubscriptionNotices(Program& p, std::int16_t days, const std::string& directory) {
  p.console.WriteLine("Dry run: nothing is written.");
  p.console.WriteLine("Reading TBUSERS.DAT...");
  SubscriptionAges ages(TodayText(p.clock));
  const std::string noticeDirectory = NormalizeDirectory(directory);
  const bool directoryExists = p.fs.IsDirectory(noticeDirectory);
  const bool complete = ScanUsers(p, [&](const std::uint8_t* bytes, std::int32_t n) {
    if (!SubscriptionEndsWithin(ages, Int32At(bytes, user_field::kSubscriptionDate), days)) return false;
    if (!directoryExists) {
      // Where the job could not create the first notice, and would stop.
      p.console.WriteLine("An error occurred attempting to create file!");
      p.console.WriteLine("It appears an incorrect path was provided!");
      p.console.WriteLine("Operation Halting!");
      EndProgram(1);
    }
    const std::string base = NoticeFileBase(noticeDirectory, n);
    p.console.WriteLine(UserLine(bytes, n) + "would write " + base + ".BBS and " + base + ".CLR");
    return false;
  });
  if (!complete) ScanFailed(p);
}

void DryRunSecurityChange(Program& p, std::int16_t level) {
  p.console.WriteLine("Dry run: nothing is changed.");
  // The job stops at once when its log is there but cannot be opened for appending (a
  // symbolic link among them). Opened as the job opens it, since an existing file is not
  // changed by that; a log that is not there yet is not made.
  const std::string logPath = p.fs.FindName(p.DataDirectory(), "TBUSERS.CHG");
  int error = 0;
  if (p.fs.FileSize(logPath) && !p.fs.Open(logPath, host::OpenMode::Append, error)) RefuseLog(p, logPath, error);
  p.console.WriteLine("Reading TBUSERS.DAT...");
  SubscriptionAges ages(TodayText(p.clock));
  const std::string newLevel = NumberText(level);
  const bool complete = ScanUsers(p, [&](const std::uint8_t* bytes, std::int32_t n) {
    if (!SubscriptionExpired(ages, Int32At(bytes, user_field::kSubscriptionDate))) return false;
    p.console.WriteLine(UserLine(bytes, n) + "security level " +
                        NumberText(Int16At(bytes, user_field::kSecurityLevel)) + " would become " + newLevel);
    return false;
  });
  if (!complete) ScanFailed(p);
}

}  // namespace tb
