// The one road to storage: every transfer of file bytes (a single PUT, a
// part, a cover file) goes out watched for stalls.
#pragma once

#include <cstdint>

#include "api/api_client.hpp"
#include "core/app_error.hpp"

namespace fennick::upload {

// Sends a transfer (no bearer, usually no time-out) on the client's HTTP
// client while watching `counter`, which the HTTP client advances by the body
// bytes it hands over (it is set as the request's sent_bytes; none: one of
// its own). The answer comes back whatever its status; a send that fails is
// Http; a counter that stands still for stall_limit_sending (bytes remain) or
// stall_limit_waiting (all handed over, answer awaited) of the client's
// timings ends the transfer with Transient("transfer stalled: no progress
// for {}s after {} of {} bytes"). `progress`, when given, is called on the
// caller's thread at every tick with the bytes handed over so far and the
// total.
core::Result<http::Response> send_with_stall_watch(const api::ApiClient& api, http::Request request,
                                                   http::ByteCounter counter, std::uint64_t total,
                                                   const api::SendProgress& progress = {});

}  // namespace fennick::upload
