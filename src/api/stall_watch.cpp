#include "api/stall_watch.hpp"

#include <fmt/format.h>

#include "api/api_client.hpp"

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
  stalled_ += limits_.tick;
  auto limit = last_seen_ < total_ ? limits_.sending : limits_.waiting;
  if (stalled_ < limit) return std::nullopt;
  return stall_message(stalled_, last_seen_, total_);
}

core::Result<http::Response> ApiClient::send_with_stall_watch(http::Request request, http::ByteCounter counter,
                                                        std::uint64_t total, const SendProgress& progress) const {
  if (!counter) counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  request.sent_bytes = counter;
  StallWatch watch({timings_.stall_tick, timings_.stall_limit_sending, timings_.stall_limit_waiting}, total);
  http::InFlight transfer = http_.start(std::move(request));
  while (!transfer.wait_for(timings_.stall_tick)) {
    const std::uint64_t sent = counter->load();
    if (progress) progress(sent, total);
    if (auto stalled = watch.tick(sent)) {
      transfer.cancel();
      (void)transfer.wait();
      return core::fail(core::AppError::transient(*stalled));
    }
  }
  auto answer = transfer.wait();
  if (!answer) return core::fail(core::AppError::http(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace fennick::api
