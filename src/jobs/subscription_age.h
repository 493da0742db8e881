#pragma once
// How many days old a user's subscription is, as the notices and the security change see it:
// today's day number minus that of the subscription's date (its time of day is not looked at).
#include <array>
#include <cstdint>
#include <string>

#include "core/conversions.h"

namespace tb {

class SubscriptionAges {
 public:
  explicit SubscriptionAges(const std::string& todayText) : today_(DayNumber(todayText)) {}

  // Age in days of a subscription date (a packed DOS date-time). A file holds few distinct
  // dates among many users, so the day numbers of recent dates are kept: a small table by
  // date, where a date that meets another one's slot is simply worked out again.
  double Age(std::int32_t subscriptionDate) {
    const std::uint32_t dateWord = static_cast<std::uint32_t>(subscriptionDate) >> 16;
    Slot& slot = slots_[(dateWord * 2654435761u) >> (32 - kSlotBits)];
    if (slot.dateWord != dateWord) {
      slot.dayNumber = DayNumber(FormatPackedDateTime(subscriptionDate).substr(0, 8));
      slot.dateWord = dateWord;
    }
    return today_ - slot.dayNumber;
  }

 private:
  static constexpr int kSlotBits = 11;
  struct Slot {
    std::uint32_t dateWord = 0x10000;  // no date word has this value
    double dayNumber = 0;
  };
  double today_;
  std::array<Slot, 1u << kSlotBits> slots_{};
};

}  // namespace tb
