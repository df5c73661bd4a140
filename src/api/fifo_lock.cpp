/*
 * Grants the lock in arrival order: a caller that finds it held queues a Waiter from its own
 * stack, and unlock() passes ownership to the head of the queue while held_ stays true.
 */
#include "api/fifo_lock.hpp"

#include <chrono>

namespace fennick::api {

bool FifoLock::lock(const std::function<bool()>& give_up) {
  std::unique_lock lock(mutex_);
  if (!held_ && queue_.empty()) {
    held_ = true;
    return true;
  }
  Waiter me;
  auto place = queue_.insert(queue_.end(), &me);
  // The grant is tested before give_up, so a waiter already handed the lock returns true and must
  // unlock it. Leaving at that point would keep the lock held for ever.
  while (!me.granted) {
    if (give_up && give_up()) {
      queue_.erase(place);
      return false;
    }
    if (give_up) {
      me.cv.wait_for(lock, std::chrono::milliseconds(10));
    } else {
      me.cv.wait(lock);
    }
  }
  return true;
}

void FifoLock::unlock() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  // Handed straight to the first waiter, so no late comer can overtake it.
  Waiter* next = queue_.front();
  queue_.pop_front();
  // Done under mutex_: the Waiter lives on the other thread's stack and may vanish as soon as that
  // thread can run on.
  next->granted = true;
  next->cv.notify_one();
}

std::size_t FifoLock::waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace fennick::api
