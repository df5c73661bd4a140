// The upload engine's shared state, one per process: the job slots, the
// dispatcher's wake-up, the pause and session switches, the running-job count,
// the progress throttle and the speed average. Jobs themselves live in the catalog.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/pool.hpp"
#include "platform/runtime/sync.hpp"
#include "upload/rules.hpp"

namespace fennick::upload {

// Every count and time constant of the engine, with its default; tests shorten them.
struct UploadOptions {
  std::uint32_t concurrency = DEFAULT_UPLOAD_CONCURRENCY;
  std::size_t part_concurrency = PART_CONCURRENCY;
  std::chrono::milliseconds progress_interval = PROGRESS_EMIT_INTERVAL;
  std::chrono::milliseconds idle_sleep = WORKER_IDLE_SLEEP;
  std::chrono::milliseconds part_put_timeout = PART_PUT_TIMEOUT;
  std::uint64_t multipart_threshold = MULTIPART_THRESHOLD;
  PlanLimits plan_limits{};
  // Starts a job task (the worker pool); tests plant one that refuses.
  std::function<void(std::move_only_function<void()>)> start_task = [](std::move_only_function<void()> task) {
    runtime::spawn(std::move(task));
  };
  runtime::SteadyClockPtr clock = runtime::steady_clock();
};

class UploadManager {
 public:
  explicit UploadManager(UploadOptions options = {});
  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;

  const UploadOptions& options() const { return options_; }
  std::chrono::steady_clock::time_point now() const { return options_.clock->now(); }

  // --- switches -------------------------------------------------------------

  // A session is known: the dispatcher may claim. Only a change from off to on
  // wakes it, so the session poll every 1.5 s costs nothing.
  void session_on();
  // Gives whether it was on.
  bool session_off();
  bool session_ok() const { return session_ok_.load(); }

  // The user's pause; resume clears it and wakes the dispatcher.
  void pause() { paused_.exchange(true); }
  void resume();
  bool paused() const { return paused_.load(); }

  // Tells the dispatcher there may be work. Never waits; wake-ups given while
  // it is busy merge into one that ends its next wait at once.
  void wake() { wake_.notify_one(); }
  // The dispatcher's wait: true when woken, false when `timeout` ran out (none: no limit).
  bool wait_for_wake(std::optional<std::chrono::milliseconds> timeout);

  // True for the first caller only.
  bool claim_workers_start() { return !workers_started_.exchange(true); }
  bool workers_started() const { return workers_started_.load(); }

  // Ends the dispatcher's waits for good and cancels transfers in flight; a
  // job cut short so keeps its row as it was, for the recovery at the next start.
  void stop();
  bool stopping() const { return stop_token_.is_cancelled(); }
  const runtime::CancellationToken& stop_token() const { return stop_token_; }

  // --- slots and counters ----------------------------------------------------

  runtime::Semaphore& slots() { return slots_; }
  std::uint32_t in_flight() const { return in_flight_.load(); }

  // Counts one running job task for as long as it lives.
  class RunningJob {
   public:
    explicit RunningJob(UploadManager& m) : manager_(m) { manager_.in_flight_.fetch_add(1); }
    ~RunningJob() { manager_.in_flight_.fetch_sub(1); }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

   private:
    UploadManager& manager_;
  };

  // --- progress ---------------------------------------------------------------

  // Whether a progress event may go now (forced ones always may).
  bool admit_progress(bool force);
  void record_upload_speed(std::uint64_t bytes, std::chrono::nanoseconds elapsed);
  double current_speed_mbps() const;
  // Held while one progress event is read and sent, so the events leave in
  // the order their snapshots were read.
  std::unique_lock<std::mutex> progress_in_order() { return std::unique_lock(progress_order_); }

 private:
  const UploadOptions options_;
  runtime::Semaphore slots_;
  runtime::Notifier wake_;
  mutable std::mutex throttle_mutex_;
  ProgressThrottle throttle_;
  mutable std::mutex speed_mutex_;
  SpeedAverage speed_;
  std::mutex progress_order_;
  std::atomic<std::uint32_t> in_flight_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> session_ok_{false};
  std::atomic<bool> workers_started_{false};
  runtime::CancellationToken stop_token_;
};

// The manager of the running program: FENNICK_UPLOAD_CONCURRENCY slots,
// every other option at its default.
std::shared_ptr<UploadManager> new_upload_manager();

}  // namespace fennick::upload
