#pragma once
// How many days old a user's subscription is, as the notices and the security change see it:
// today's day number minus that of the subscription's date (its time of day is not looked at).
#include <cstdint>
#include <string>
#include <vector>

#include "core/conversions.h"

namespace tb {

class SubscriptionAges {
 public:
  explicit SubscriptionAges(const std::string& todayText) : today_(DayNumber(todayText)) {}

  // Age in days of a subscription date (a packed DOS date-time). A file holds few distinct
  // dates among many users, so the day number of each date is worked out once.
  double Age(std::int32_t subscriptionDate) {
    const auto dateWord = static_cast<std::uint16_t>(static_cast<std::uint32_t>(subscriptionDate) >> 16);
    if (known_.empty()) {
      known_.assign(65536, false);
      dayNumbers_.assign(65536, 0.0);
    }
    if (!known_[dateWord]) {
      dayNumbers_[dateWord] = DayNumber(FormatPackedDateTime(subscriptionDate).substr(0, 8));
      known_[dateWord] = true;
    }
    return today_ - dayNumbers_[dateWord];
  }

 private:
  double today_;
  std::vector<bool> known_;
  std::vector<double> dayNumbers_;
};

}  // namespace tb
