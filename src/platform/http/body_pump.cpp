/*
 * Runs body callbacks that may block on a thread of their own, with a queue between them and the
 * transfer. ReadPump's loop fills its queue from the reader and take empties it; WritePump's put
 * fills its queue and the loop feeds the sink. One mutex per pump guards this state and is
 * released around reader, rewind and sink calls. A take or put that cannot proceed sets paused_,
 * and the loop answers with a single wake_ once trying again makes sense.
 */
#include "platform/http/body_pump.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

namespace fennick::http::detail {

// Does not wait for a running callback: its functions then stay in place, and the loop ends once
// the call returns.
void PumpBase::stop() {
  // Declared outside the locked block so that the callbacks are destroyed after the mutex is free;
  // their destructors may run foreign code.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
    if (!in_call_) dropped = take_callbacks();
  }
}

// Each callback is kept alive by a holder that goes with the vector.
template <typename F>
std::function<void()> holder(F& callback) {
  return [kept = std::move(callback)] {};
}

std::vector<std::function<void()>> ReadPump::take_callbacks() {
  std::vector<std::function<void()>> out;
  out.push_back(holder(reader_));
  out.push_back(holder(rewind_));
  // A moved-from std::function has an unspecified value, so it is emptied explicitly.
  reader_ = nullptr;
  rewind_ = nullptr;
  return out;
}

std::vector<std::function<void()>> WritePump::take_callbacks() {
  std::vector<std::function<void()>> out;
  out.push_back(holder(sink_));
  out.push_back(holder(then_));
  sink_ = nullptr;
  then_ = nullptr;
  queued_.clear();
  return out;
}

// On return no callback is running and the pump has let go of its callbacks.
void PumpBase::stop_and_wait() {
  std::vector<std::function<void()>> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return !in_call_; });
  dropped = take_callbacks();
  lock.unlock();
}

void PumpBase::launch(std::shared_ptr<PumpBase> self) {
  // Detached: a read or write that hangs must not hold up whoever ends the
  // transfer; the thread keeps the pump, and with it the callbacks, alive.
  std::thread([self = std::move(self)] {
    std::unique_lock lock(self->mutex_);
    self->loop(lock);
  }).detach();
}

// The unused parameter shows that the lock must be held. wake_ therefore runs under the mutex and
// must not call back into this pump, which would deadlock.
void PumpBase::wake_if_paused(std::unique_lock<std::mutex>&) {
  if (!paused_) return;
  paused_ = false;
  wake_();
}

std::shared_ptr<ReadPump> ReadPump::start(BodyReader reader, BodyRewind rewind, std::size_t piece, Wake wake) {
  std::shared_ptr<ReadPump> pump(new ReadPump());
  pump->reader_ = std::move(reader);
  pump->rewind_ = std::move(rewind);
  pump->piece_ = piece;
  pump->wake_ = std::move(wake);
  pump->launch(pump);
  return pump;
}

// Queued bytes go out before a failure or the end is reported. With a 10-byte piece and room for
// 4, three calls give 4, 4 and 2 bytes, and the third frees the slot for the loop. Zero bytes with
// the flag true means wait for a wake; with it false and no error, the body has ended.
ReadPump::Taken ReadPump::take(char* out, std::size_t room) {
  std::lock_guard lock(mutex_);
  if (!ready_.empty()) {
    const std::string& front = ready_.front();
    const std::size_t n = std::min(room, front.size() - front_offset_);
    std::memcpy(out, front.data() + front_offset_, n);
    front_offset_ += n;
    if (front_offset_ == front.size()) {
      ready_.pop_front();
      front_offset_ = 0;
      cv_.notify_all();
    }
    taken_ += n;
    return {n, false, std::nullopt};
  }
  if (failure_) return {0, false, failure_};
  if (end_) return {0, false, std::nullopt};
  paused_ = true;
  return {0, true, std::nullopt};
}

bool ReadPump::rewind() {
  std::lock_guard lock(mutex_);
  // Nothing left the queue yet: it still starts at the first byte.
  if (taken_ == 0 && !rewind_wanted_) return true;
  // True only means the rewind is queued; if it fails on the pump thread, a later take reports it.
  if (!rewind_) return false;
  taken_ = 0;
  ready_.clear();
  front_offset_ = 0;
  end_ = false;
  failure_.reset();
  // Marks a read still in progress as stale, so the loop discards its bytes.
  ++generation_;
  rewind_wanted_ = true;
  cv_.notify_all();
  return true;
}

void ReadPump::loop(std::unique_lock<std::mutex>& lock) {
  while (!stopping_) {
    if (rewind_wanted_) {
      rewind_wanted_ = false;
      const std::uint64_t generation = generation_;
      const bool rewound = call_unlocked(lock, [this] { return rewind_(); });
      if (generation == generation_ && !rewound) failure_ = "the body cannot be read again from its start";
      wake_if_paused(lock);
      continue;
    }
    // Nothing to read for now; a freed slot, a rewind or a stop notifies, and the outer loop
    // checks everything afresh.
    if (ready_.size() >= kDepth || end_ || failure_) {
      cv_.wait(lock);
      continue;
    }
    const std::uint64_t generation = generation_;
    std::string piece(piece_, '\0');
    auto got = call_unlocked(lock, [&] { return reader_(std::span<char>(piece)); });
    if (stopping_) break;
    if (generation != generation_) continue;  // a rewind came meanwhile: these bytes are stale
    if (!got) {
      failure_ = got.error();
    } else if (*got == 0) {
      end_ = true;
    } else {
      // Cuts the buffer to the bytes read, and keeps a count above the buffer size from growing
      // it.
      piece.resize(std::min(*got, piece_));
      ready_.push_back(std::move(piece));
    }
    wake_if_paused(lock);
  }
}

std::shared_ptr<WritePump> WritePump::start(BodySink sink, std::size_t bound, Wake wake) {
  std::shared_ptr<WritePump> pump(new WritePump());
  pump->sink_ = std::move(sink);
  pump->bound_ = bound;
  pump->wake_ = std::move(wake);
  pump->launch(pump);
  return pump;
}

WritePump::Put WritePump::put(std::string_view chunk) {
  std::lock_guard lock(mutex_);
  if (failure_) return Put::Failed;
  // An empty queue takes a chunk of any size, or one larger than the bound could never pass. With
  // a bound of 100, 150 bytes enter an empty queue, but 50 more on top of 60 are Full.
  if (queued_bytes_ > 0 && queued_bytes_ + chunk.size() > bound_) {
    paused_ = true;
    return Put::Full;
  }
  queued_.emplace_back(chunk);
  queued_bytes_ += chunk.size();
  cv_.notify_all();
  return Put::Taken;
}

// `then` runs on the pump thread after the queue has emptied, with the failure if there was one; a
// pump stopped before that drops it uncalled.
void WritePump::finish(std::function<void(std::optional<std::string>)> then) {
  std::lock_guard lock(mutex_);
  then_ = std::move(then);
  cv_.notify_all();
}

std::optional<std::string> WritePump::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

void WritePump::loop(std::unique_lock<std::mutex>& lock) {
  while (!stopping_) {
    if (queued_.empty()) {
      if (!then_) {
        cv_.wait(lock);
        continue;
      }
      auto then = std::move(then_);
      then_ = nullptr;
      auto failure = failure_;
      lock.unlock();
      // `then` may hold the last reference to the transfer, and with it to
      // this pump: it goes before the lock is taken again.
      then(std::move(failure));
      then = nullptr;
      lock.lock();
      return;
    }
    std::string chunk = std::move(queued_.front());
    queued_.pop_front();
    queued_bytes_ -= chunk.size();
    // Draining without the sink still empties the queue, which is what lets `then` run.
    if (failure_) continue;  // the rest is dropped: the transfer is ending
    auto taken = call_unlocked(lock, [&] { return sink_(chunk); });
    if (stopping_) break;
    if (!taken) failure_ = taken.error();
    // Waiting for half the bound spares a wake per chunk: with 100, a paused writer is woken at 50
    // queued bytes or fewer, or at once on failure.
    if (failure_ || queued_bytes_ <= bound_ / 2) wake_if_paused(lock);
  }
  // Stopped: what a finish would have handed over goes, outside the lock.
  auto dropped = std::move(then_);
  then_ = nullptr;
  queued_.clear();
  lock.unlock();
  dropped = nullptr;
  lock.lock();
}

}  // namespace fennick::http::detail
