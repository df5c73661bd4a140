// The stall watch of long transfers: progress is looked at once per tick, and
// a counter that stands still too long ends the transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace fennick::api {

struct StallLimits {
  std::chrono::milliseconds tick;
  std::chrono::milliseconds sending;  // while bytes remain to be handed over
  std::chrono::milliseconds waiting;  // once all are handed over and the answer is awaited
};

// "transfer stalled: no progress for {}s after {} of {} bytes", the time in
// whole seconds.
std::string stall_message(std::chrono::milliseconds stalled, std::uint64_t last_seen, std::uint64_t total);

class StallWatch {
 public:
  StallWatch(StallLimits limits, std::uint64_t total) : limits_(limits), total_(total) {}

  // One tick with the counter's reading: none to go on, or the stall message
  // once the stalled time reaches the limit that applies.
  std::optional<std::string> tick(std::uint64_t counter);

  std::uint64_t last_seen() const { return last_seen_; }

 private:
  StallLimits limits_;
  std::uint64_t total_;
  std::uint64_t last_seen_ = 0;
  std::chrono::milliseconds stalled_{0};
};

}  // namespace fennick::api
