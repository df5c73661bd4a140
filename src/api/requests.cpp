/*
 * Makes the closures that turn a bearer token into a ready request. The exported builders choose a
 * Shape and hand their arguments to one shared function, whose closure owns its copies and can
 * therefore run again when a call is resent with a renewed token. A text that cannot be written as
 * JSON, or a deadline already passed, is recorded in the request itself, so it surfaces at the
 * send; api_path, used before a request exists, returns its failure instead. CallBound turns a
 * cancel token and a deadline into the time-out of one send.
 */
#include "api/requests.hpp"

#include <algorithm>
#include <utility>

#include "platform/http/url.hpp"
#include "platform/text/ids.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::api {
namespace {

// Filled by position, so the field order matters: {"POST", true} turns on the query, {"DELETE",
// false, true} only the acting header. The closure keeps the bare `method` pointer after the
// builder returns, so it must point at a string literal.
struct Shape {
  const char* method;
  bool query = false;
  bool acting = false;
};

// The steps every builder takes, in order: method and URL, query, bearer,
// acting header, JSON body.
RequestBuilder builder(Shape shape, std::string url, QueryPairs pairs, std::optional<std::string> acting,
                       std::optional<Json> body) {
  // The closure owns everything it uses and only reads it, so a second run with another token
  // differs in the bearer alone.
  return [shape, url = std::move(url), pairs = std::move(pairs), acting = std::move(acting),
          body = std::move(body)](const std::string& token) {
    // Without the query flag the pairs are ignored and the URL goes out as given.
    http::Request request(shape.method, shape.query ? http::with_query(url, pairs) : url);
    request.bearer(token);
    request.max_body_bytes = kMaxJsonAnswerBytes;
    if (shape.acting) with_acting_photographer(request, acting);
    // Tests whether a body was given, not its value: a body holding JSON null is still sent, as
    // the text null.
    if (body) with_json_body(request, *body);
    return request;
  };
}

}  // namespace

// Reaching the deadline exactly counts as ended. With neither token nor deadline the call is
// unbounded and this stays false.
bool CallBound::ended() const {
  return (cancel && cancel->is_cancelled()) ||
         (deadline && runtime::steady_clock()->now() >= *deadline);
}

// Cancellation wins when both have happened. Time-out is the fallback without looking at the
// deadline, so ask only once the call is known to have ended.
http::Error CallBound::error() const {
  if (cancel && cancel->is_cancelled()) return {http::ErrorKind::Cancelled, "the call was cancelled", {}};
  return {http::ErrorKind::Timeout, "the call ran out of time", {}};
}

void CallBound::apply(http::Request& request, std::chrono::milliseconds timeout) const {
  if (cancel) request.cancel_on(*cancel);
  if (deadline) {
    // Rounded up, so that a send which runs out of time has also passed the
    // deadline, and callers can tell their own bound from a slow service.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - runtime::steady_clock()->now());
    // With 0.3 ms left the rounding gives 1 ms and the send goes ahead; at zero or below the
    // request is failed here and its time-out is left unset.
    if (left.count() <= 0) {
      request.fail(error());
      return;
    }
    // A 30000 ms time-out with 1200.4 ms left becomes 1201 ms; a deadline further off changes
    // nothing.
    timeout = std::min(timeout, left);
  }
  request.timeout = timeout;
}

http::Request& with_acting_photographer(http::Request& request, const std::optional<std::string>& acting) {
  if (!acting) return request;
  std::string_view trimmed = text::trim_unicode(*acting);
  // A request that has already failed is left alone, so its first error is the one reported.
  if (trimmed.empty() || request.build_error) return request;
  return request.header("X-Acting-Photographer-Id", std::string(trimmed));
}

// nlohmann's error number for a string that is not UTF-8.
constexpr int kInvalidUtf8 = 316;

// dump() throws on invalid UTF-8; catching it here keeps the promise that a builder never fails
// itself, and the error travels in the request.
http::Request& with_json_body(http::Request& request, const Json& body) {
  try {
    request.set_body(body.dump(), "application/json");
  } catch (const Json::exception& e) {
    // Writing fails only on a text that is not UTF-8; the library's own words
    // name a byte index and an error number.
    request.fail(http::Error{http::ErrorKind::Builder,
                             e.id == kInvalidUtf8 ? "error building request: a text in the body is not valid UTF-8"
                                                  : "error building request: the body cannot be written as JSON",
                             e.what()});
  }
  return request;
}

core::Result<std::string> api_path(std::string_view path_template, std::initializer_list<std::string_view> ids) {
  std::string out;
  auto id = ids.begin();
  std::size_t from = 0;
  // For "/events/{}/albums" the first match is at 8: "/events/" and the encoded id are appended,
  // `from` becomes 10, and "/albums" is added after the loop.
  for (std::size_t at = path_template.find("{}"); at != std::string_view::npos;
       at = path_template.find("{}", from)) {
    if (id == ids.end()) return core::fail(core::AppError::msg("path " + std::string(path_template) + " lacks an id"));
    auto segment = text::encode_path_segment(*id++);
    if (!segment) return core::fail(core::AppError::msg(segment.error()));
    out += path_template.substr(from, at - from);
    out += *segment;
    // The search goes on in the template, never in the output, so an inserted id cannot be
    // mistaken for a placeholder.
    from = at + 2;
  }
  out += path_template.substr(from);
  return out;
}

// The last {} is an empty optional, not a JSON null, so no body is set.
RequestBuilder get_request(std::string url) { return builder({"GET"}, std::move(url), {}, {}, {}); }

RequestBuilder post_json_request(std::string url, Json body) {
  return builder({"POST"}, std::move(url), {}, {}, std::move(body));
}

// The pairs travel in the query string and the POST has no body.
RequestBuilder multipart_create_request(std::string url, QueryPairs four_pairs) {
  return builder({"POST", true}, std::move(url), std::move(four_pairs), {}, {});
}

RequestBuilder multipart_complete_request(std::string url, QueryPairs pairs, Json body) {
  return builder({"POST", true}, std::move(url), std::move(pairs), {}, std::move(body));
}

RequestBuilder upload_url_request(std::string url, QueryPairs three_pairs) {
  return builder({"POST", true}, std::move(url), std::move(three_pairs), {}, {});
}

RequestBuilder upload_complete_request(std::string url, QueryPairs pairs) {
  return builder({"POST", true}, std::move(url), std::move(pairs), {}, {});
}

RequestBuilder patch_json_request(std::string url, Json body) {
  return builder({"PATCH"}, std::move(url), {}, {}, std::move(body));
}

RequestBuilder get_query_request(std::string url, QueryPairs pairs, std::optional<std::string> acting) {
  return builder({"GET", true, true}, std::move(url), std::move(pairs), std::move(acting), {});
}

RequestBuilder post_query_json_request(std::string url, QueryPairs pairs, std::optional<std::string> acting,
                                       std::optional<Json> body) {
  return builder({"POST", true, true}, std::move(url), std::move(pairs), std::move(acting), std::move(body));
}

// Takes no pairs, so a query has to be in `url` already.
RequestBuilder delete_acting_request(std::string url, std::optional<std::string> acting) {
  return builder({"DELETE", false, true}, std::move(url), {}, std::move(acting), {});
}

RequestBuilder put_json_request(std::string url, Json body) {
  return builder({"PUT"}, std::move(url), {}, {}, std::move(body));
}

}  // namespace fennick::api
