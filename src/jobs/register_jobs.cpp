#include <algorithm>

#include "core/program.h"
#include "jobs/jobs.h"

namespace tb {

void RegisterJobs(Program& p) {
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
