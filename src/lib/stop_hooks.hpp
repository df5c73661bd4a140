// The engines' ways to stop, run once in order when the application shuts down.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fennick::lib {

class StopHooks {
 public:
  // `stop` must return once the engine has stopped starting new work; it may
  // leave work in progress to end on its own.
  void add(std::string name, std::function<void()> stop);
  // Runs every hook once, in the order they were added; an exception in one is
  // logged and the others still run. Later calls do nothing.
  void run_all();

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::function<void()>>> hooks_;
  bool ran_ = false;
};

}  // namespace fennick::lib
