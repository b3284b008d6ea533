// Test back ends of the clock: a fixed moment, or readings a test makes up.
#pragma once
#include <ctime>
#include <functional>

#include "platform/clock/clock.h"

namespace dos::testing {

// Fixes the clock at the given local moment until useRealClock.
void setClock(const date& d, const time& t);
// Every reading of the system clock calls read instead (until useRealClock).
void setClockReads(std::function<timespec()> read);
void useRealClock();

}  // namespace dos::testing
