/*
 * Collects tasks in a queue guarded by one mutex and runs them in batches from a GLib source on
 * the main loop.
 */
#include "platform/host/ui.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <glib.h>

namespace fennick::host {

namespace {

std::atomic<std::thread::id> ui_thread;
std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
bool drain_scheduled = false;

gboolean drain(gpointer) {
  // Tasks run from this local batch with the mutex free, so a task may itself call post; its new
  // task finds the flag cleared and schedules another drain.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex);
    batch.swap(queue);
    drain_scheduled = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void set_ui_thread() { ui_thread.store(std::this_thread::get_id()); }

bool on_ui_thread() { return ui_thread.load() == std::this_thread::get_id(); }

void post(std::function<void()> task) {
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(task));
  if (!drain_scheduled) {
    drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace fennick::host
