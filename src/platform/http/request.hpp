// What the HTTP client sends and what it hands back: plain values, so callers
// (and their tests) never meet libcurl.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/error.hpp"
#include "platform/runtime/sync.hpp"

namespace fennick::http {

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // a credential: never shown anywhere
};
using Headers = std::vector<Header>;

// Readers, rewinds and sinks run on a thread of their transfer's own, never
// on the client's transfer thread: a read or write that hangs stalls only its
// own transfer. One call under way when the caller gives the transfer up may
// still finish after; whatever they use they must own (captured by value or
// shared), not borrow from the caller.
//
// Fills `buffer` with the next bytes of a streamed body and says how many it
// wrote (0: the end), or why it cannot go on.
using BodyReader = std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)>;
// Goes back to the first byte, for a resend on a fresh connection; false when
// the body cannot start over.
using BodyRewind = std::function<bool()>;
// Takes the answer's body chunk by chunk; a failure text stops the transfer.
using BodySink = std::function<std::expected<void, std::string>(std::string_view chunk)>;
// Bytes of the request body handed to the connection so far; shared with a
// watcher on another thread.
using ByteCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// Bodies kept in memory beyond this are refused (a sink has no cap).
inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = std::size_t{64} << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;

  // The body: kept in memory, or streamed by a reader of a known length.
  std::optional<std::string> body;
  BodyReader body_reader;
  BodyRewind body_rewind;
  std::uint64_t body_length = 0;
  ByteCounter sent_bytes;

  // Bounds the whole exchange, reading the answer's body included; none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  std::vector<runtime::CancellationToken> cancel_tokens;

  BodySink sink;
  std::size_t max_body_bytes = DEFAULT_MAX_BODY_BYTES;
  // Called once the final answer's status and headers are in, before its
  // body; runs on the transfer thread like the sink.
  std::function<void(std::uint16_t status, const std::vector<std::pair<std::string, std::string>>& headers)>
      on_headers;

  // The first failure met while building; sending fails at once with it.
  std::optional<Error> build_error;

  Request() = default;
  Request(std::string method, std::string url) : method(std::move(method)), url(std::move(url)) {}

  // Adds a header; a name or value that could split the header (control
  // characters other than tab in the value) leaves the request failed.
  Request& header(std::string name, std::string value, bool sensitive = false);
  // "Authorization: Bearer {token}", flagged sensitive.
  Request& bearer(std::string_view token);
  Request& set_body(std::string bytes, std::string_view content_type);
  Request& stream_body(BodyReader reader, std::uint64_t length, BodyRewind rewind = {});
  Request& cancel_on(runtime::CancellationToken token);
  // Keeps the first failure.
  Request& fail(Error error);

  // First header of that name, case-insensitive.
  std::optional<std::string_view> header_value(std::string_view name) const;
};

struct Response {
  std::uint16_t status = 0;
  // The final answer's headers in the order received (redirects left out).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty when a sink took the body
  // Set when the status and headers arrived but the body broke off, ran past
  // the cap or the time-out, or the sink refused it.
  std::optional<Error> body_error;

  bool is_success() const { return status >= 200 && status <= 299; }
  // First header of that name, case-insensitive.
  std::optional<std::string_view> header(std::string_view name) const;
  // The whole body, or why it could not be read; the body moves out.
  std::expected<std::string, Error> take_body();
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace fennick::http
