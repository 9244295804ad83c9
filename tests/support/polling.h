// Waiting in a test for something another thread or process does: the
// condition is tried, then tried again after each step, until it holds or the
// time is up. Only tests wait like this; the program itself never polls.
#pragma once

#include <chrono>
#include <thread>

template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}
