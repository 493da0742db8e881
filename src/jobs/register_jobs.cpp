#include "core/program.h"
#include "jobs/jobs.h"

namespace tb {

void RegisterJobs(Program& p) {
  p.switches.statisticsBulletin = WriteStatisticsBulletin;
  p.switches.notices = WriteSubscriptionNotices;
  p.switches.securityChange = ChangeExpiredSecurity;
}

}  // namespace tb
