#pragma once
// A moment of the local clock as ISO 8601 text with the zone's offset from UTC at that moment,
// as the journal stamps its entries.
#include <string>

#include "host/clock.h"

namespace tb::host {

// "2026-12-25T18:03:07+01:00"; the offset is the local zone's at that date and time.
std::string LocalTimeText(const CalendarDate& date, const TimeOfDay& time);

}  // namespace tb::host
