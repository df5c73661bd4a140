#include "platform/runtime/sync.hpp"

namespace fennick::runtime {

void Notifier::notify_one() {
  {
    std::lock_guard lock(mutex_);
    if (waiters_ > wakeups_) {
      ++wakeups_;
    } else {
      permit_ = true;
    }
  }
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

bool Notifier::wait_for(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  if (permit_) {
    permit_ = false;
    return true;
  }
  ++waiters_;
  bool woken = cv_.wait_for(lock, timeout, [&] { return wakeups_ > 0; });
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
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void Permit::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->available;
  }
  state_->cv.notify_one();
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

std::optional<Permit> Semaphore::acquire_for(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(state_->mutex);
  if (!state_->cv.wait_for(lock, timeout, [&] { return state_->available > 0; })) {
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
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->cv.notify_all();
}

bool CancellationToken::is_cancelled() const { return state_->cancelled.load(); }

bool CancellationToken::wait_for(std::chrono::steady_clock::duration timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->cancelled.load(); });
}

std::shared_ptr<Clock> system_clock() {
  static auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace fennick::runtime
