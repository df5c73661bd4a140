/*
 * Starts a request and then polls it on the caller's thread, once per stall_tick, until it ends or
 * the watch gives up. The HTTP client and this loop share only the atomic byte counter. A transfer
 * that ends within the first tick never calls progress.
 */
#include "upload/transfer.hpp"

#include <atomic>
#include <memory>

#include "api/stall_watch.hpp"

namespace fennick::upload {

core::Result<http::Response> send_with_stall_watch(const api::ApiClient& api, http::Request request,
                                                   http::ByteCounter counter, std::uint64_t total,
                                                   const api::SendProgress& progress) {
  if (!counter) counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  request.sent_bytes = counter;
  const api::Timings& timings = api.timings();
  api::StallWatch watch({timings.stall_tick, timings.stall_limit_sending, timings.stall_limit_waiting}, total);
  http::InFlight transfer = api.http().start(std::move(request));
  while (!transfer.wait_for(timings.stall_tick)) {
    const std::uint64_t sent = counter->load();
    if (progress) progress(sent, total);
    if (auto stalled = watch.tick(sent)) {
      // Cancelled first and then waited for, so the transfer is over before this returns; its own
      // result is dropped in favour of the stall.
      transfer.cancel();
      (void)transfer.wait();
      return core::fail(core::AppError::transient(*stalled));
    }
  }
  auto answer = transfer.wait();
  if (!answer) return core::fail(core::AppError::http(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace fennick::upload
