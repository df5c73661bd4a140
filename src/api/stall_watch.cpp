/*
 * Sums up ticks without progress and gives a message once the limit for the current phase is
 * reached.
 */
#include "api/stall_watch.hpp"

#include <fmt/format.h>

namespace fennick::api {

std::string stall_message(std::chrono::milliseconds stalled, std::uint64_t last_seen, std::uint64_t total) {
  return fmt::format("transfer stalled: no progress for {}s after {} of {} bytes",
                     std::chrono::duration_cast<std::chrono::seconds>(stalled).count(), last_seen, total);
}

std::optional<std::string> StallWatch::tick(std::uint64_t counter) {
  if (counter > last_seen_) {
    last_seen_ = counter;
    stalled_ = std::chrono::milliseconds(0);
    return std::nullopt;
  }
  // Time is counted in ticks, not read from a clock: with a 1000 ms tick, the third still reading
  // makes 3000 ms.
  stalled_ += limits_.tick;
  auto limit = last_seen_ < total_ ? limits_.sending : limits_.waiting;
  if (stalled_ < limit) return std::nullopt;
  return stall_message(stalled_, last_seen_, total_);
}

}  // namespace fennick::api
