#pragma once
// The three scheduled jobs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

struct Program;

// Binds /S, /N and /C to their jobs in the switch table; to their dry runs when an argument
// is --dry-run.
void RegisterJobs(Program& p);

inline constexpr std::string_view kDryRunOption = "--dry-run";

// What the jobs would do, told line by line on standard output; nothing is written or changed.
// They end as the jobs would.
void DryRunStatisticsBulletin(Program& p, const std::string& basePath);
void DryRunSubscriptionNotices(Program& p, std::int16_t days, const std::string& directory);
void DryRunSecurityChange(Program& p, std::int16_t level);

void WriteStatisticsBulletin(Program& p, const std::string& basePath);
void WriteSubscriptionNotices(Program& p, std::int16_t days, const std::string& directory);
void ChangeExpiredSecurity(Program& p, std::int16_t level);

// /C journals the users it finds in batches: one append, and so one flush of TBUSERS.JNL, for
// this many of them (or for what a quarter of a second found).
inline constexpr std::size_t kSecurityChangesPerAppend = 1024;

// Ends the run on a TBUSERS.CHG at path that cannot be opened for appending (error), saying
// first when it is a symbolic link or has a second name: the log is never written as another
// file than itself.
[[noreturn]] void RefuseLog(Program& p, const std::string& path, int error);

// One line of the bulletin: padded to 49 characters, closed with BAh, colour-wrapped on pass 2.
std::string FormatBulletinLine(const std::string& text, int pass, bool closed);

}  // namespace tb
