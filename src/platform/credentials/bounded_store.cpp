/*
 * Puts a time limit and a one-way failure switch around another store. Each operation becomes a
 * closure that call() runs on a detached thread, while the caller waits on a shared Pending for
 * the result. An error or a timeout goes through give_up, which sets the flag that call() checks
 * first.
 */
#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/credentials/store.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::credentials {
namespace {

// One call's outcome, shared with its thread, which may outlive the wait.
template <class T>
struct Pending {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<std::expected<T, Error>> result;
};

class BoundedStore : public Store {
 public:
  BoundedStore(std::shared_ptr<Store> inner, std::chrono::milliseconds bound)
      : inner_(std::move(inner)), bound_(bound) {}

  std::expected<std::optional<std::string>, Error> load() override {
    return call<std::optional<std::string>>([](Store& s) { return s.load(); });
  }
  std::expected<void, Error> save(std::string_view secret) override {
    // The closure owns a copy of the secret, because after a timeout the thread may still read it
    // when the caller's view is gone.
    return call<void>([secret = std::string(secret)](Store& s) { return s.save(secret); });
  }
  std::expected<void, Error> remove() override {
    return call<void>([](Store& s) { return s.remove(); });
  }

 private:
  template <class T>
  std::expected<T, Error> call(std::function<std::expected<T, Error>(Store&)> work) {
    if (unavailable_) return std::unexpected(Error{"the credential store is unavailable for this run"});
    // Shared ownership lets a late thread store its result after the caller has returned; the last
    // owner frees it.
    auto pending = std::make_shared<Pending<T>>();
    // The thread keeps the inner store alive while it runs; the wait below
    // gives up on it without waiting for its end.
    std::thread([inner = inner_, pending, work = std::move(work)] {
      // The store is called without the lock, so the waiting caller can take the mutex and time
      // out.
      auto result = work(*inner);
      std::lock_guard lock(pending->mutex);
      pending->result.emplace(std::move(result));
      pending->done_cv.notify_all();
    }).detach();
    std::unique_lock lock(pending->mutex);
    // With a bound of 3000 ms and a keyring that answers after 10 s, the caller gets the error at
    // 3 s and the late result is dropped.
    if (!runtime::steady_clock()->wait_for(lock, pending->done_cv, bound_,
                                           [&] { return pending->result.has_value(); })) {
      return std::unexpected(give_up(Error{"the credential store did not answer within " +
                                           std::to_string(bound_.count()) + " ms"}));
    }
    auto result = std::move(*pending->result);
    if (!result) return std::unexpected(give_up(std::move(result.error())));
    return result;
  }

  Error give_up(Error error) {
    // exchange lets just one of several calls failing together write the warning; each still gets
    // its own error.
    if (!unavailable_.exchange(true)) {
      FNK_WARN(log::kApi, "credential store unavailable ({}); the session is kept in memory for this run",
               error.message);
    }
    return error;
  }

  const std::shared_ptr<Store> inner_;
  const std::chrono::milliseconds bound_;
  std::atomic<bool> unavailable_{false};
};

}  // namespace

std::shared_ptr<Store> bounded_store(std::shared_ptr<Store> inner, std::chrono::milliseconds bound) {
  return std::make_shared<BoundedStore>(std::move(inner), bound);
}

}  // namespace fennick::credentials
