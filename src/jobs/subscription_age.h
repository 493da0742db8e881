#pragma once
// How many days old a user's subscription is, as the notices and the security change see it.
#include <cstdint>
#include <string>

#include "core/conversions.h"

namespace tb {

// Days from the subscription date (its date part; the time of day is not looked at) to today.
inline double SubscriptionAge(std::int32_t subscriptionDate, double todayNumber) {
  return todayNumber - DayNumber(FormatPackedDateTime(subscriptionDate).substr(0, 8));
}

}  // namespace tb
