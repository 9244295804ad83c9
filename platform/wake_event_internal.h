// Wake-ups are Linux eventfds: a write adds one to the counter and makes the
// descriptor readable, a read takes the whole count at once. Results are
// ignored on purpose: a counter that cannot grow is readable already, and an
// empty one has nothing to take. Both are safe inside a signal handler.
#pragma once

#include <unistd.h>

#include <cstdint>

inline void SignalEvent(int fd) {
  uint64_t one = 1;
  ssize_t ignored = write(fd, &one, sizeof one);
  (void)ignored;
}

inline void DrainEvent(int fd) {
  uint64_t count;
  ssize_t ignored = read(fd, &count, sizeof count);
  (void)ignored;
}
