// Wake-ups, permits, cancellation and an injectable clock for the worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/runtime/clock.hpp"

namespace fennick::runtime {

// Keeps at most one pending wake-up, so whoever notifies never waits and a
// burst of notifications while nobody waits wakes the next waiter once.
class Notifier {
 public:
  void notify_one();
  void wait();
  // True when woken, false when the time ran out on `clock`.
  bool wait_for(SteadyClock::duration timeout, const SteadyClock& clock = *steady_clock());
  bool wait_until(SteadyClock::time_point deadline, const SteadyClock& clock = *steady_clock());

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool permit_ = false;
  std::size_t waiters_ = 0;
  std::size_t wakeups_ = 0;  // handed to waiters already asleep
};

class Semaphore;

// One unit of a semaphore; it goes back when the permit is destroyed, so it
// can be moved into another task and returns when that task ends.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
  Permit& operator=(Permit&& other) noexcept;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }
  explicit operator bool() const { return state_ != nullptr; }
  void release();

 private:
  friend class Semaphore;
  struct State;
  explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);
  Permit acquire();
  std::optional<Permit> try_acquire();
  std::optional<Permit> acquire_for(SteadyClock::duration timeout,
                                    const SteadyClock& clock = *steady_clock());
  std::size_t available() const;

 private:
  std::shared_ptr<Permit::State> state_;
};

// Shared by a task and whoever may stop it. Waiting on it doubles as an
// interruptible sleep.
class CancellationToken {
 public:
  CancellationToken();
  void cancel() const;
  bool is_cancelled() const;
  // True when cancelled before the time ran out on `clock`.
  bool wait_for(SteadyClock::duration timeout, const SteadyClock& clock = *steady_clock()) const;
  bool wait_until(SteadyClock::time_point deadline, const SteadyClock& clock = *steady_clock()) const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
};

// Wall-clock time, replaceable in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}
  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  void advance(std::chrono::system_clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
};

std::shared_ptr<Clock> system_clock();

}  // namespace fennick::runtime
