// Hands work to the GTK main loop (the UI thread), in order, from any thread.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace fennick::host {

// Marks the calling thread as the UI thread (the one that runs the GTK loop).
void set_ui_thread();
bool on_ui_thread();

// Queues `task` for the UI thread. Tasks run in the order they were posted,
// whichever thread posted them, and never inline.
void post(std::function<void()> task);

// Runs `task` on the UI thread and waits for its result; on the UI thread
// itself it runs at once.
template <class F>
auto call(F&& task) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_ui_thread()) return task();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post([promise, fn = std::forward<F>(task)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return future.get();
}

}  // namespace fennick::host
