// Worker pools: spawn (elastic, for commands and upload tasks) and
// spawn_blocking (bounded, for file walks, imports, previews, media requests).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

namespace fennick::runtime {

// Why a task produced no value: the texts callers put behind their prefix.
struct TaskFailure {
  std::string text;  // "task 7 was cancelled", "task 7 panicked", "task 7 panicked with message boom"
};

std::string panic_text(std::uint64_t task_id, std::exception_ptr error);
// An exception that escaped a task is an ERROR line, whoever joins the task.
void log_task_failure(const std::string& text);

template <class T>
class JoinHandle;

namespace detail {

template <class T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool started = false;
  bool cancelled = false;
  std::optional<std::expected<T, TaskFailure>> result;
  std::uint64_t id = 0;

  void finish(std::expected<T, TaskFailure> r) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      result.emplace(std::move(r));
      done = true;
    }
    done_cv.notify_all();
  }
};

}  // namespace detail

// Starts one worker thread, or throws (std::system_error when the system has
// no thread to give). Tests plant a failing one.
using ThreadStarter = std::function<void(std::function<void()>)>;
void start_detached_thread(std::function<void()> body);

class Pool {
 public:
  // max_threads: the bound; threads beyond `keep` leave after `idle` without work.
  Pool(std::size_t max_threads, std::size_t keep, std::chrono::milliseconds idle,
       ThreadStarter start_thread = start_detached_thread);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues the job. Throws when it needs a new thread and none can be
  // started: the job is then not queued and the pool is as it was.
  void submit(std::move_only_function<void()> job);
  std::uint64_t next_id() { return next_id_.fetch_add(1) + 1; }
  std::size_t threads() const;

  template <class F>
  auto spawn(F&& f) -> JoinHandle<std::invoke_result_t<F>>;

 private:
  void worker();

  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable exit_cv_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t max_threads_;
  std::size_t keep_;
  std::chrono::milliseconds idle_;
  ThreadStarter start_thread_;
  std::size_t threads_ = 0;
  std::size_t idle_threads_ = 0;
  bool stopping_ = false;
  std::atomic<std::uint64_t> next_id_{0};
};

template <class T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// The handle of a spawned task. Dropping it detaches the task.
template <class T>
class JoinHandle {
 public:
  using Value = TaskValue<T>;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<Value>> state) : state_(std::move(state)) {}

  std::uint64_t id() const { return state_->id; }

  // Waits for the end of the task; an exception or a cancel gives the failure text.
  std::expected<Value, TaskFailure> join() {
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->done; });
    return std::move(*state_->result);
  }

  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->done_cv.wait_for(lock, timeout, [&] { return state_->done; });
  }

  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }

  // A task that has not started yet never runs; a running one finishes its
  // work but its handle reports it cancelled.
  void cancel() {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    if (!state_->done) {
      state_->result.emplace(std::unexpected(
          TaskFailure{"task " + std::to_string(state_->id) + " was cancelled"}));
      state_->done = true;
      state_->done_cv.notify_all();
    }
  }

 private:
  std::shared_ptr<detail::TaskState<Value>> state_;
};

template <class F>
auto Pool::spawn(F&& f) -> JoinHandle<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  using Value = TaskValue<T>;
  auto state = std::make_shared<detail::TaskState<Value>>();
  state->id = next_id();
  submit([state, fn = std::forward<F>(f)]() mutable {
    {
      std::lock_guard lock(state->mutex);
      if (state->cancelled) return;
      state->started = true;
    }
    try {
      if constexpr (std::is_void_v<T>) {
        fn();
        state->finish(Value{});
      } else {
        state->finish(fn());
      }
    } catch (...) {
      std::string text = panic_text(state->id, std::current_exception());
      log_task_failure(text);
      state->finish(std::unexpected(TaskFailure{std::move(text)}));
    }
  });
  return JoinHandle<T>(std::move(state));
}

// The process's two pools.
Pool& worker_pool();
Pool& blocking_pool();

template <class F>
auto spawn(F&& f) {
  return worker_pool().spawn(std::forward<F>(f));
}

template <class F>
auto spawn_blocking(F&& f) {
  return blocking_pool().spawn(std::forward<F>(f));
}

}  // namespace fennick::runtime
