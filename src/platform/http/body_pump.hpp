// Keeps a transfer's file reads and writes off the client's transfer thread:
// a thread of its own fills (or drains) a bounded queue that the transfer
// takes from (or puts into) without waiting, pausing the transfer while the
// queue is empty (or full). A disk that hangs then stalls only its own
// transfer, which the caller's stall watch can end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/request.hpp"

namespace fennick::http::detail {

// Called from the pump's thread when a paused transfer can go on.
using Wake = std::function<void()>;

// The state both pumps share: the thread's life and the one call it may be in.
class PumpBase {
 public:
  PumpBase(const PumpBase&) = delete;
  PumpBase& operator=(const PumpBase&) = delete;
  virtual ~PumpBase() = default;

  // No further call of the reader or sink is started; unless one is under
  // way (it then finishes on the pump's thread, which drops them after), the
  // callbacks and what they hold go before this returns.
  void stop();
  // stop(), then waits until no call is under way.
  void stop_and_wait();

 protected:
  PumpBase() = default;
  // Runs `loop` on a detached thread that keeps this pump alive.
  void launch(std::shared_ptr<PumpBase> self);
  virtual void loop(std::unique_lock<std::mutex>& lock) = 0;
  // Moves the callbacks out, to be destroyed outside the lock.
  virtual std::vector<std::function<void()>> take_callbacks() = 0;
  // Leaves the lock for one call of the reader or sink.
  template <typename F>
  auto call_unlocked(std::unique_lock<std::mutex>& lock, F&& f) {
    in_call_ = true;
    lock.unlock();
    auto result = f();
    lock.lock();
    in_call_ = false;
    cv_.notify_all();
    return result;
  }
  // Asks for the paused transfer to go on, when it is paused.
  void wake_if_paused(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool paused_ = false;
  Wake wake_;

 private:
  bool in_call_ = false;
};

// Reads a streamed request body ahead, up to `depth` pieces.
class ReadPump : public PumpBase {
 public:
  static std::shared_ptr<ReadPump> start(BodyReader reader, BodyRewind rewind, std::size_t piece, Wake wake);

  // What the transfer gets for `room` bytes: some bytes, the end (0), a
  // failure text, or nothing yet (the transfer pauses until woken).
  struct Taken {
    std::size_t bytes = 0;
    bool pause = false;
    std::optional<std::string> failure;
  };
  Taken take(char* out, std::size_t room);
  // Back to the first byte; false when the body cannot start over.
  bool rewind();

 private:
  ReadPump() = default;
  void loop(std::unique_lock<std::mutex>& lock) override;
  std::vector<std::function<void()>> take_callbacks() override;

  static constexpr std::size_t kDepth = 2;
  BodyReader reader_;
  BodyRewind rewind_;
  std::size_t piece_ = 0;
  std::deque<std::string> ready_;
  std::size_t front_offset_ = 0;
  std::uint64_t taken_ = 0;  // since the last rewind
  std::uint64_t generation_ = 0;
  bool rewind_wanted_ = false;
  bool end_ = false;
  std::optional<std::string> failure_;
};

// Writes an answer's body through its sink, up to `bound` bytes behind.
class WritePump : public PumpBase {
 public:
  static std::shared_ptr<WritePump> start(BodySink sink, std::size_t bound, Wake wake);

  // Queues the chunk; false when the queue is full (the transfer pauses and
  // hands the same chunk again once woken) or the sink failed.
  enum class Put { Taken, Full, Failed };
  Put put(std::string_view chunk);
  // Once every queued chunk went through the sink, calls `then` on the
  // pump's thread with the sink's failure, if any.
  void finish(std::function<void(std::optional<std::string> failure)> then);
  std::optional<std::string> failure();

 private:
  WritePump() = default;
  void loop(std::unique_lock<std::mutex>& lock) override;
  std::vector<std::function<void()>> take_callbacks() override;

  BodySink sink_;
  std::size_t bound_ = 0;
  std::deque<std::string> queued_;
  std::size_t queued_bytes_ = 0;
  std::optional<std::string> failure_;
  std::function<void(std::optional<std::string>)> then_;
};

}  // namespace fennick::http::detail
