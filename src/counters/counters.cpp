/*
 * Defines the array behind the header's named references, and resets it.
 */
#include "counters/counters.h"

#include <algorithm>
#include <iterator>

int64_t totals[counters::kCounterCount] = {};

void zeroCounters() {
    std::fill(std::begin(totals), std::end(totals), 0);
}
