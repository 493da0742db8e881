#pragma once
// The three scheduled jobs.
#include <cstdint>
#include <string>

namespace tb {

struct Program;

// Binds /S, /N and /C to their jobs in the switch table.
void RegisterJobs(Program& p);

void WriteStatisticsBulletin(Program& p, const std::string& basePath);
void WriteSubscriptionNotices(Program& p, std::int16_t days, const std::string& directory);
void ChangeExpiredSecurity(Program& p, std::int16_t level);

// One line of the bulletin: padded to 49 characters, closed with BAh, colour-wrapped on pass 2.
std::string FormatBulletinLine(const std::string& text, int pass, bool closed);

}  // namespace tb
