/*
 * Ties the waits of the dispatcher and of sign-out to the events that end them. The switches are
 * atomics, with a wake-up where work may have appeared, while separate mutexes guard the session
 * token, the unwritten ids, the throttle and the speed figures; no method here takes two of them
 * at once. A job counts itself through RunningJob, so end_session() comes before
 * wait_jobs_ended(): the first cancels, the second waits the jobs out.
 */
#include "upload/upload_manager.hpp"

#include <utility>

#include <algorithm>

namespace fennick::upload {

namespace {

// Runs while options_ is initialised, before the slots, throttle and rate that are built from it.
// A concurrency of 0 becomes 1, and a null clock is replaced before now() can use it.
UploadOptions with_defaults(UploadOptions options) {
  if (!options.clock) options.clock = runtime::steady_clock();
  options.concurrency = std::clamp<std::uint32_t>(options.concurrency, 1, MAX_UPLOAD_CONCURRENCY);
  options.part_concurrency = std::max<std::size_t>(options.part_concurrency, 1);
  return options;
}

}  // namespace

UploadManager::UploadManager(UploadOptions options)
    : options_(with_defaults(std::move(options))),
      slots_(options_.concurrency),
      throttle_(options_.clock->now(), options_.progress_interval),
      send_rate_(options_.send_rate_window) {}

void UploadManager::session_on() {
  if (!session_ok_.exchange(true)) wake();
}

bool UploadManager::session_off() { return session_ok_.exchange(false); }

void UploadManager::resume() {
  paused_.exchange(false);
  wake();
}

void UploadManager::end_account() {
  paused_.exchange(false);
  {
    std::lock_guard lock(speed_mutex_);
    speed_ = SpeedAverage{};
    send_rate_ = SendRate{options_.send_rate_window};
  }
  // No wake-up: with no session the dispatcher has nothing to do; the next sign-in wakes it.
}

bool UploadManager::wait_for_wake(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) {
    wake_.wait();
    return true;
  }
  return wake_.wait_for(*timeout);
}

void UploadManager::end_session() {
  session_off();
  // Cancelling and replacing share one lock, so session_token() gives either the token being ended
  // or the fresh one.
  std::lock_guard lock(session_mutex_);
  session_token_.cancel();
  session_token_ = runtime::CancellationToken();
}

runtime::CancellationToken UploadManager::session_token() const {
  std::lock_guard lock(session_mutex_);
  return session_token_;
}

bool UploadManager::wait_jobs_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(session_mutex_);
  // Returns at once when nothing runs, and false if jobs remain when the limit is reached.
  return jobs_ended_.wait_for(lock, limit, [&] { return in_flight_.load() == 0; });
}

void UploadManager::job_ended() {
  {
    // Under the lock, so a waiter between its test and its wait cannot miss it.
    std::lock_guard lock(session_mutex_);
    in_flight_.fetch_sub(1);
  }
  jobs_ended_.notify_all();
}

void UploadManager::stop() {
  // Cancelled before the wake-up, so a woken dispatcher already sees stopping().
  stop_token_.cancel();
  wake();
}

void UploadManager::remember_unwritten(std::string job_id) {
  std::lock_guard lock(unwritten_mutex_);
  unwritten_.push_back(std::move(job_id));
}

std::vector<std::string> UploadManager::take_unwritten() {
  std::lock_guard lock(unwritten_mutex_);
  return std::exchange(unwritten_, {});
}

bool UploadManager::admit_progress(bool force) {
  std::lock_guard lock(throttle_mutex_);
  return throttle_.admit(now(), force);
}

void UploadManager::record_upload_speed(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
  std::lock_guard lock(speed_mutex_);
  speed_.record(bytes, elapsed);
}

double UploadManager::current_speed_mbps() const {
  std::lock_guard lock(speed_mutex_);
  return speed_.mbps();
}

void UploadManager::record_sent(std::chrono::steady_clock::time_point started, std::uint64_t bytes) {
  // Read before the lock, so waiting for the mutex does not lengthen the measured send.
  const auto ended = now();
  std::lock_guard lock(speed_mutex_);
  send_rate_.record(started, ended, bytes);
}

double UploadManager::send_rate_mbps() const {
  std::lock_guard lock(speed_mutex_);
  return send_rate_.mbps();
}

std::shared_ptr<UploadManager> new_upload_manager() {
  return std::make_shared<UploadManager>(UploadOptions{.concurrency = upload_concurrency()});
}

}  // namespace fennick::upload
