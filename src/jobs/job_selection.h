#pragma once
// Which users the jobs work on, told apart from what the jobs do to them, so that a dry run
// shows exactly the users the job itself then changes.
#include <cstdint>
#include <string>

#include "core/conversions.h"

#include "jobs/subscription_age.h"

namespace tb {

// The security change: a subscription 366 or more days old.
inline bool SubscriptionExpired(SubscriptionAges& ages, std::int32_t subscriptionDate) {
  return subscriptionDate > 0 && ages.Age(subscriptionDate) >= 366;
}

// The notices: a subscription whose year runs out within days, so 365 - days to 365 days old.
inline bool SubscriptionEndsWithin(SubscriptionAges& ages, std::int32_t subscriptionDate, std::int16_t days) {
  if (subscriptionDate <= 0) return false;
  const double age = ages.Age(subscriptionDate);
  return age >= static_cast<std::int16_t>(365 - days) && age <= 365;
}

// The notice files of user n (from 0) without their extension: named by the number the record
// screen shows. noticeDirectory ends with its separator.
inline std::string NoticeFileBase(const std::string& noticeDirectory, std::int32_t n) {
  return noticeDirectory + NumberText(n + 1);
}

}  // namespace tb
