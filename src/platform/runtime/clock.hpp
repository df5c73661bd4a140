// Steady time for every timed wait (back-offs, throttles, settle waits, pacing,
// deadlines), so that tests drive time by hand instead of sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace fennick::runtime {

class SteadyClock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~SteadyClock() = default;
  virtual time_point now() const = 0;

  // Blocks the calling thread until `until` on this clock; not interruptible
  // (wait on a CancellationToken or a Notifier for that).
  virtual void sleep_until(time_point until) const = 0;
  void sleep_for(duration d) const { sleep_until(now() + d); }

  // Waits on `cv` (whose mutex `lock` holds) until `ready()` or `until` on this
  // clock, whichever comes first. Returns ready(). The building block of every
  // interruptible timed wait.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          time_point until, const std::function<bool()>& ready) const = 0;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration timeout,
                const std::function<bool()>& ready) const {
    return wait_until(lock, cv, deadline_after(timeout), ready);
  }

  // now() + d without overflowing for "practically forever" durations.
  time_point deadline_after(duration d) const;
};

using SteadyClockPtr = std::shared_ptr<const SteadyClock>;

// The machine's monotonic clock.
class SystemSteadyClock final : public SteadyClock {
 public:
  time_point now() const override;
  void sleep_until(time_point until) const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point until,
                  const std::function<bool()>& ready) const override;
};

// The process's one real steady clock, the default wherever a clock is optional.
SteadyClockPtr steady_clock();

// A clock that moves only when a test calls advance() or set(). Sleepers wake
// as soon as their deadline is passed; interruptible waits still wake at once
// when their condition becomes true.
class ManualSteadyClock final : public SteadyClock {
 public:
  // Starts at an arbitrary point far from the epoch, so "now - 1 hour" is valid.
  ManualSteadyClock();
  explicit ManualSteadyClock(time_point start);

  time_point now() const override;
  void sleep_until(time_point until) const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point until,
                  const std::function<bool()>& ready) const override;

  void advance(duration d);
  void set(time_point t);

  // How many threads are blocked in a timed wait or sleep on this clock now.
  std::size_t waiting() const;
  // Blocks (in real time, at most `limit`) until at least `count` threads wait
  // on this clock; lets a test advance only once the waiter is in place.
  bool await_waiting(std::size_t count,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
  // How many timed waits and sleeps have begun on this clock so far, and a
  // wait (in real time, at most `limit`) until `count` have: after advance(),
  // a test knows a thread that sleeps over and over has woken, done its work
  // and gone back to sleep, as waiting() alone cannot tell.
  std::size_t waits_begun() const;
  bool await_waits_begun(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace fennick::runtime
