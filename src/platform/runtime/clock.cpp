#include "platform/runtime/clock.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace fennick::runtime {

SteadyClock::time_point SteadyClock::deadline_after(duration d) const {
  auto start = now();
  if (d <= duration::zero()) return start;
  if (d >= time_point::max() - start) return time_point::max();
  return start + d;
}

SteadyClock::time_point SystemSteadyClock::now() const { return std::chrono::steady_clock::now(); }

void SystemSteadyClock::sleep_until(time_point until) const { std::this_thread::sleep_until(until); }

bool SystemSteadyClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                   time_point until, const std::function<bool()>& ready) const {
  // condition_variable::wait_until converts to the system clock internally for
  // far deadlines; an unbounded wait is a plain wait.
  if (until == time_point::max()) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_until(lock, until, ready);
}

SteadyClockPtr steady_clock() {
  static const auto clock = std::make_shared<const SystemSteadyClock>();
  return clock;
}

namespace {

// A waiter on a foreign condition variable can miss the notify that advance()
// sends between its check of the time and its going to sleep; it then wakes
// at the latest after this real-time slice and sees the new time.
constexpr auto kMissedWakeSlice = std::chrono::milliseconds(2);

}  // namespace

struct ManualSteadyClock::State {
  mutable std::mutex mutex;
  mutable std::condition_variable sleepers;    // sleep_until and await_waiting
  std::vector<std::condition_variable*> foreign;  // interruptible waits in progress
  time_point now;
  std::size_t waiting = 0;
  std::size_t begun = 0;
};

ManualSteadyClock::ManualSteadyClock() : ManualSteadyClock(time_point(std::chrono::hours(24 * 365))) {}

ManualSteadyClock::ManualSteadyClock(time_point start) : state_(std::make_shared<State>()) {
  state_->now = start;
}

SteadyClock::time_point ManualSteadyClock::now() const {
  std::lock_guard guard(state_->mutex);
  return state_->now;
}

void ManualSteadyClock::sleep_until(time_point until) const {
  std::unique_lock guard(state_->mutex);
  ++state_->waiting;
  ++state_->begun;
  state_->sleepers.notify_all();
  state_->sleepers.wait(guard, [&] { return state_->now >= until; });
  --state_->waiting;
}

bool ManualSteadyClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                   time_point until, const std::function<bool()>& ready) const {
  {
    std::lock_guard guard(state_->mutex);
    state_->foreign.push_back(&cv);
    ++state_->waiting;
    ++state_->begun;
    state_->sleepers.notify_all();
  }
  bool result = false;
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    if (now() >= until) break;
    cv.wait_for(lock, kMissedWakeSlice);
  }
  // Unregistered under the clock's lock, so advance() never touches `cv` after
  // this wait has returned.
  std::lock_guard guard(state_->mutex);
  auto it = std::find(state_->foreign.begin(), state_->foreign.end(), &cv);
  state_->foreign.erase(it);
  --state_->waiting;
  return result;
}

void ManualSteadyClock::advance(duration d) {
  std::lock_guard guard(state_->mutex);
  state_->now += d;
  state_->sleepers.notify_all();
  for (auto* cv : state_->foreign) cv->notify_all();
}

void ManualSteadyClock::set(time_point t) {
  std::lock_guard guard(state_->mutex);
  state_->now = t;
  state_->sleepers.notify_all();
  for (auto* cv : state_->foreign) cv->notify_all();
}

std::size_t ManualSteadyClock::waiting() const {
  std::lock_guard guard(state_->mutex);
  return state_->waiting;
}

bool ManualSteadyClock::await_waiting(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock guard(state_->mutex);
  return state_->sleepers.wait_for(guard, limit, [&] { return state_->waiting >= count; });
}

std::size_t ManualSteadyClock::waits_begun() const {
  std::lock_guard guard(state_->mutex);
  return state_->begun;
}

bool ManualSteadyClock::await_waits_begun(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock guard(state_->mutex);
  return state_->sleepers.wait_for(guard, limit, [&] { return state_->begun >= count; });
}

}  // namespace fennick::runtime
