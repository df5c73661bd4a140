// Turning the service's answers into values or AppErrors: the generic JSON
// mapping, the retry hint, and strict reading into records.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/strict_json.hpp"
#include "platform/http/request.hpp"

namespace fennick::api {

// The whole body as UTF-8 text (invalid sequences become U+FFFD), or why it
// could not be read.
std::expected<std::string, http::Error> read_body_text(http::Response& response);

// Backend with the answer's status and its body text (empty when the body
// could not be read): the failure of a call that takes only a 2xx answer.
core::AppError backend_error(http::Response& response);

// 403: Forbidden with the body text. Any other status outside 2xx: Backend
// with the status and the body text (empty when the body could not be read).
// 2xx: JSON null for a blank body, else the body as one JSON value (Json when
// it is not); a 2xx body that broke off is Http, never a success.
core::Result<nlohmann::json> read_json_response(http::Response response);

// The first Retry-After header as whole seconds: visible ASCII and tabs only,
// trimmed, an optional sign, then digits that fit 64 bits. A date gives none.
std::optional<std::int64_t> retry_after_seconds_header(const http::Response& response);

// Writes `retry_after_seconds` into a JSON object text (into its `detail`
// when that is an object) and writes it back compactly with sorted keys.
// No seconds, a text that is not JSON, or JSON that is not an object: the
// text unchanged.
std::string merge_retry_after(std::string_view text, std::optional<std::int64_t> seconds);

// The failure of a non-2xx answer for calls that pass the service's retry
// hint on (uploads, zip export, link import): Backend with the status and the
// body text with Retry-After merged in. 403 is not singled out.
core::AppError backend_error_with_retry_after(http::Response response);

// Why a 2xx body did not read as a record: Http "error decoding response
// body" with the reader's complaint as the detail; an answer too large or too
// deep to read at all says so in the text itself.
core::AppError decode_failure(std::string_view body, std::string complaint);

// A 2xx answer's body read strictly as record R. A body that broke off, or
// does not read as R, is Http (decode_failure for the latter).
template <core::json::Record R>
core::Result<R> decode_body(http::Response& response) {
  auto body = response.take_body();
  if (!body) return core::fail(core::AppError::http(std::move(body.error())));
  auto record = core::json::read_record<R>(*body);
  if (!record) return core::fail(decode_failure(*body, std::move(record.error())));
  return std::move(*record);
}

// The same for an answer whose failure a person reads by name (`what`, "the
// service's multipart plan"): a body that does not read as R is Msg "{what}
// cannot be used: " and what was wrong with it.
// A body already taken, read strictly as record R; a body that does not read
// as R is Msg "{what} cannot be used: {why}".
template <core::json::Record R>
core::Result<R> decode_named_text(std::string_view body, std::string_view what) {
  auto record = core::json::read_record<R>(body);
  if (record) return std::move(*record);
  core::AppError failure = decode_failure(body, std::move(record.error()));
  const http::Error* error = failure.http_error();
  if (!error || !error->is_decode()) return core::fail(std::move(failure));
  return core::fail(core::AppError::msg(std::string(what) + " cannot be used: " +
                                        (error->detail.empty() ? error->message : error->detail)));
}

// decode_body, with a body that does not read as R reported as decode_named_text does.
template <core::json::Record R>
core::Result<R> decode_named_body(http::Response& response, std::string_view what) {
  auto body = response.take_body();
  if (!body) return core::fail(core::AppError::http(std::move(body.error())));
  return decode_named_text<R>(*body, what);
}

}  // namespace fennick::api
