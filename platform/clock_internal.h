// The host's monotonic clock: the one time base for every wait, deadline and
// pause the platform measures, so none of them jumps when the wall clock is set.
#pragma once

#include <time.h>

// Microseconds since an arbitrary fixed point.
inline long long MonotonicUs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000LL + t.tv_nsec / 1000;
}

// Milliseconds since the same point.
inline long MonotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1'000'000L;
}
