// Polls a condition every millisecond until it holds or the deadline passes.
#pragma once
#include <chrono>
#include <thread>

template <typename Predicate>
bool wait_until(Predicate done, int deadline_ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
