/*
 * Holds the run's counter totals and sets them all to zero.
 */
#include "counters/counters.h"

#include <algorithm>
#include <iterator>

counters::Counts totals = {};

void zeroCounters() {
    std::fill(std::begin(totals), std::end(totals), 0);
}
