#include "platform/runtime/pool.hpp"

#include "platform/log/log.hpp"

namespace fennick::runtime {

std::string panic_text(std::uint64_t task_id, std::exception_ptr error) {
  std::string head = "task " + std::to_string(task_id) + " panicked";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return head + " with message " + e.what();
  } catch (...) {
    return head;
  }
}

void log_task_failure(const std::string& text) { FNK_ERROR(log::kLib, "{}", text); }

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

Pool::Pool(std::size_t max_threads, std::size_t keep, std::chrono::milliseconds idle, ThreadStarter start_thread)
    : max_threads_(max_threads), keep_(keep), idle_(idle), start_thread_(std::move(start_thread)) {}

Pool::~Pool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_cv_.notify_all();
  exit_cv_.wait(lock, [&] { return threads_ == 0; });
}

std::size_t Pool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void Pool::submit(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // Grow while every thread is busy, up to the bound; beyond it jobs wait.
  if (idle_threads_ < queue_.size() && threads_ < max_threads_) {
    ++threads_;
    try {
      start_thread_([this] { worker(); });
    } catch (...) {
      // Counted but never started, the thread would hold a place for ever
      // and the job would wait for a thread that does not exist.
      --threads_;
      queue_.pop_back();
      throw;
    }
  } else {
    work_cv_.notify_one();
  }
}

void Pool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_threads_;
      bool got = work_cv_.wait_for(lock, idle_, [&] { return !queue_.empty() || stopping_; });
      --idle_threads_;
      if (!got && threads_ > keep_) break;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // Jobs from spawn() catch their own; a raw submit() must not end the thread.
      FNK_ERROR(log::kLib, "{}", panic_text(0, std::current_exception()));
    }
    lock.lock();
  }
  --threads_;
  exit_cv_.notify_all();
}

Pool& worker_pool() {
  // Never destroyed: tasks may still run while the process exits.
  static Pool* pool = new Pool(512, 4, std::chrono::seconds(10));
  return *pool;
}

Pool& blocking_pool() {
  static Pool* pool = new Pool(64, 2, std::chrono::seconds(10));
  return *pool;
}

}  // namespace fennick::runtime
