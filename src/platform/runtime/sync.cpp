/*
 * Blocks and wakes threads with one mutex and condition variable per object, each wait testing a
 * condition under that mutex. Notifier counts its wake-ups in itself, while Semaphore and
 * CancellationToken keep their state behind a shared pointer, so a Permit can outlive its
 * Semaphore and copies of a token see one flag. Timed waits go through the SteadyClock passed in.
 */
#include "platform/runtime/sync.hpp"

namespace fennick::runtime {

void Notifier::notify_one() {
  {
    std::lock_guard lock(mutex_);
    // Wake-ups already handed out are taken into account: with two sleepers and one wake-up
    // pending, this call makes it two, and the next one sets the permit instead.
    if (waiters_ > wakeups_) {
      ++wakeups_;
    } else {
      permit_ = true;
    }
  }
  // Every sleeper is woken, but the count lets through only as many as were notified.
  cv_.notify_all();
}

void Notifier::wait() {
  std::unique_lock lock(mutex_);
  if (permit_) {
    permit_ = false;
    return;
  }
  ++waiters_;
  cv_.wait(lock, [&] { return wakeups_ > 0; });
  --wakeups_;
  --waiters_;
}

bool Notifier::wait_for(SteadyClock::duration timeout, const SteadyClock& clock) {
  return wait_until(clock.deadline_after(timeout), clock);
}

bool Notifier::wait_until(SteadyClock::time_point deadline, const SteadyClock& clock) {
  std::unique_lock lock(mutex_);
  if (permit_) {
    permit_ = false;
    return true;
  }
  ++waiters_;
  bool woken = clock.wait_until(lock, cv_, deadline, [&] { return wakeups_ > 0; });
  if (woken) --wakeups_;
  --waiters_;
  return woken;
}

struct Permit::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t available;
};

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // The unit held so far goes back first, or overwriting the pointer would lose it.
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void Permit::release() {
  // An empty, moved-from or already released permit owns nothing, so a second release gives
  // nothing back.
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->available;
  }
  state_->cv.notify_one();
  // Dropped last, since this permit may be the final owner of the mutex and condition variable
  // used above.
  state_.reset();
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<Permit::State>()) {
  state_->available = permits;
}

Permit Semaphore::acquire() {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->available > 0; });
  --state_->available;
  return Permit(state_);
}

std::optional<Permit> Semaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->available == 0) return std::nullopt;
  --state_->available;
  return Permit(state_);
}

std::optional<Permit> Semaphore::acquire_for(SteadyClock::duration timeout, const SteadyClock& clock) {
  std::unique_lock lock(state_->mutex);
  if (!clock.wait_for(lock, state_->cv, timeout, [&] { return state_->available > 0; })) {
    return std::nullopt;
  }
  --state_->available;
  return Permit(state_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  {
    // Setting the flag under the mutex keeps a waiter from missing it between its check and its
    // sleep.
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->cv.notify_all();
}

bool CancellationToken::is_cancelled() const { return state_->cancelled.load(); }

bool CancellationToken::wait_for(SteadyClock::duration timeout, const SteadyClock& clock) const {
  return wait_until(clock.deadline_after(timeout), clock);
}

bool CancellationToken::wait_until(SteadyClock::time_point deadline, const SteadyClock& clock) const {
  std::unique_lock lock(state_->mutex);
  return clock.wait_until(lock, state_->cv, deadline, [&] { return state_->cancelled.load(); });
}

std::shared_ptr<Clock> system_clock() {
  static auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace fennick::runtime
