// Waiting in a test for a state the program makes true: polls in short real
// steps, and the limit only bounds a hang.
#pragma once

#include <chrono>
#include <thread>

namespace fennick::testkit {

template <class F>
bool eventually(F ready, std::chrono::milliseconds limit, std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace fennick::testkit
