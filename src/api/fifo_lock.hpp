// A lock whose waiters get it in arrival order and may give up waiting: the
// token refresh runs under it, one at a time, first come first served.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace fennick::api {

class FifoLock {
 public:
  // Waits for the lock; false (and not held) when `give_up` turned true
  // first. `give_up` is asked every few milliseconds while waiting.
  bool lock(const std::function<bool()>& give_up);
  void unlock();
  // How many wait now; for tests of the order.
  std::size_t waiting();

 private:
  struct Waiter {
    std::condition_variable cv;
    bool granted = false;
  };
  std::mutex mutex_;
  bool held_ = false;
  std::list<Waiter*> queue_;
};

}  // namespace fennick::api
