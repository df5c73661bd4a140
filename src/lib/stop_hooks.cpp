/*
 * Collects named stop functions and runs them at shutdown, one after another on the calling
 * thread.
 */
#include "lib/stop_hooks.hpp"

#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"

namespace fennick::lib {

void StopHooks::add(std::string name, std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  hooks_.emplace_back(std::move(name), std::move(stop));
}

void StopHooks::run_all() {
  std::vector<std::pair<std::string, std::function<void()>>> hooks;
  {
    std::lock_guard lock(mutex_);
    if (ran_) return;
    ran_ = true;
    // Taken out so the hooks run unlocked; one that called add would otherwise block on this
    // mutex.
    hooks.swap(hooks_);
  }
  for (auto& [name, stop] : hooks) {
    try {
      stop();
    } catch (...) {
      FNK_ERROR(log::kLib, "stopping {} failed: {}", name, runtime::panic_text(0, std::current_exception()));
    }
  }
}

}  // namespace fennick::lib
