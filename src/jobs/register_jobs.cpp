/*
 * Fills p.switches with the job functions, taking the dry-run or the writing versions by one look
 * at the arguments.
 */
#include <algorithm>

#include "core/program.h"
#include "jobs/jobs.h"
#include "jobs/journal_jobs.h"

namespace tb {

void RegisterJobs(Program& p) {
  // Both take --dry-run themselves.
  p.switches.undo = UndoJob;
  p.switches.restore = RestoreJob;
  // The arguments must be in place before this call, as the choice is not made again later.
  if (std::find(p.arguments.begin(), p.arguments.end(), kDryRunOption) != p.arguments.end()) {
    p.switches.statisticsBulletin = DryRunStatisticsBulletin;
    p.switches.notices = DryRunSubscriptionNotices;
    p.switches.securityChange = DryRunSecurityChange;
    return;
  }
  p.switches.statisticsBulletin = WriteStatisticsBulletin;
  p.switches.notices = WriteSubscriptionNotices;
  p.switches.securityChange = ChangeExpiredSecurity;
}

}  // namespace tb
