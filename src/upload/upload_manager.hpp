// The upload engine's shared state, one per process: the job slots, the
// dispatcher's wake-up, the pause and session switches, the running-job count,
// the progress throttle and the speed average. Jobs themselves live in the catalog.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  std::chrono::seconds watch_record_wait = kWatchRecordWait;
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

  // The session's end (sign-out): the dispatcher claims no more and the
  // running jobs' transfers are cancelled (through session_token()); the
  // next session starts with a fresh token.
  void end_session();
  // Cancelled when the current session ends; a job holds the one it was claimed under.
  runtime::CancellationToken session_token() const;
  // Waits until no job task runs, at most `limit`; gives whether none does.
  bool wait_jobs_ended(std::chrono::milliseconds limit);

  // True for the one caller that may send the recorded aborts now, until it
  // calls aborts_sent().
  bool claim_abort_sender() { return !abort_sender_running_.exchange(true); }
  void aborts_sent() { abort_sender_running_.store(false); }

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
    ~RunningJob() { manager_.job_ended(); }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

   private:
    UploadManager& manager_;
  };

  // --- outcomes not written ----------------------------------------------------

  // A job whose outcome could not be written (a full disk): its row still
  // says "uploading", which no claim takes. The dispatcher puts it back in
  // the queue once a write goes through again.
  void remember_unwritten(std::string job_id);
  std::vector<std::string> take_unwritten();

  // --- progress ---------------------------------------------------------------

  // Whether a progress event may go now (forced ones always may).
  bool admit_progress(bool force);
  void record_upload_speed(std::uint64_t bytes, std::chrono::nanoseconds elapsed);
  double current_speed_mbps() const;
  // Held while a progress event is read from the queue and sent, so the
  // events of one manager go out in the order their snapshots were read.
  std::unique_lock<std::mutex> order_progress() { return std::unique_lock(progress_order_mutex_); }

 private:
  const UploadOptions options_;
  runtime::Semaphore slots_;
  runtime::Notifier wake_;
  mutable std::mutex throttle_mutex_;
  ProgressThrottle throttle_;
  std::mutex unwritten_mutex_;
  std::vector<std::string> unwritten_;  // under unwritten_mutex_
  mutable std::mutex speed_mutex_;
  SpeedAverage speed_;
  std::mutex progress_order_mutex_;
  std::atomic<std::uint32_t> in_flight_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> session_ok_{false};
  std::atomic<bool> workers_started_{false};
  runtime::CancellationToken stop_token_;
  std::atomic<bool> abort_sender_running_{false};
  mutable std::mutex session_mutex_;
  runtime::CancellationToken session_token_;  // under session_mutex_
  std::condition_variable jobs_ended_;        // with session_mutex_, when in_flight_ falls

  void job_ended();
};

// The manager of the running program: FENNICK_UPLOAD_CONCURRENCY slots,
// every other option at its default.
std::shared_ptr<UploadManager> new_upload_manager();

}  // namespace fennick::upload
