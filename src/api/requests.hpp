// Request builders: each turns a bearer token into a ready request, so an
// authorised call can send the same request again with a renewed token.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "platform/http/request.hpp"
#include "platform/runtime/sync.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::api {

using Json = nlohmann::json;  // objects keep their keys sorted, as every value we hold must
using text::QueryPairs;

// The cap on a JSON answer of the service: its tree costs several times its
// text, and the largest real answers (a gallery's listing) stay far below.
inline constexpr std::size_t kMaxJsonAnswerBytes = std::size_t{16} << 20;

enum class Method { Get, Post, Put, Patch, Delete };

// How the answer becomes a result.
enum class AnswerMode {
  // 2xx: the JSON body, null when blank; 403: Forbidden; other: Backend.
  Generic,
  // As Generic, but every status outside 2xx (403 included) is Backend, with
  // the answer's Retry-After merged into a JSON object body.
  RetryAfter,
  // As Generic, but a refusal (403 or 404) is the empty list {"items": []}:
  // the account simply has none of what was asked for.
  EmptyItemsWhenRefused,
};

// One authorised call to the service: the one value every command's request
// is described by, sent by ApiClient::send_json.
struct ServiceRequest {
  Method method = Method::Get;
  std::string path;  // relative to the API base, placeholders already encoded
  QueryPairs query;  // sent by GET and POST only; other methods keep a query written into the path
  std::optional<Json> body;            // sent as JSON when present, JSON null included
  std::optional<std::string> acting;   // acting-photographer id (GET, POST, DELETE)
  AnswerMode answer = AnswerMode::Generic;

  bool operator==(const ServiceRequest&) const = default;
};

// Builds the request for one send with the given bearer token. It never
// fails itself: a bad URL, header value or body leaves the request failed
// (Request::build_error), and sending it fails at once without traffic.
using RequestBuilder = std::function<http::Request(const std::string& token)>;

// A bound on a whole call (waiting for the refresh lock, the refresh and
// every send): a cancelled token or a passed deadline ends it with Http
// (ErrorKind::Cancelled or Timeout). Sign-out bounds its revoke call so.
struct CallBound {
  std::optional<runtime::CancellationToken> cancel;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The user id whose session alone may carry the call: with a token of any
  // other account (or none) nothing is sent and the call fails at once.
  std::optional<std::string> account;

  // Cancelled, or past the deadline.
  bool ended() const;
  // What a call that ended so reports.
  http::Error error() const;
  // Sets the request's time-out to `timeout`, cut short by the deadline, and
  // ties it to the token; a passed deadline leaves the request failed.
  void apply(http::Request& request, std::chrono::milliseconds timeout) const;
};

// Adds X-Acting-Photographer-Id with the id trimmed of Unicode white space,
// when the id is given and not blank; a control character other than tab
// leaves the request failed.
http::Request& with_acting_photographer(http::Request& request, const std::optional<std::string>& acting);

// Sets a JSON body written compactly, with Content-Type application/json.
http::Request& with_json_body(http::Request& request, const Json& body);

// Joins a path template's "{}" placeholders with ids, each percent-encoded
// as one path segment; an empty id, "." or ".." fails (Msg) before any
// request is made. "/events/{}/albums" + {"e 1"} -> "/events/e%201/albums".
core::Result<std::string> api_path(std::string_view path_template, std::initializer_list<std::string_view> ids);

// The builders. `url` is the full URL: the API base followed by the path.
RequestBuilder get_request(std::string url);
RequestBuilder post_json_request(std::string url, Json body);
RequestBuilder multipart_create_request(std::string url, QueryPairs four_pairs);
RequestBuilder multipart_complete_request(std::string url, QueryPairs pairs, Json body);
RequestBuilder upload_url_request(std::string url, QueryPairs three_pairs);
RequestBuilder upload_complete_request(std::string url, QueryPairs pairs);
RequestBuilder patch_json_request(std::string url, Json body);
RequestBuilder get_query_request(std::string url, QueryPairs pairs, std::optional<std::string> acting);
RequestBuilder post_query_json_request(std::string url, QueryPairs pairs, std::optional<std::string> acting,
                                       std::optional<Json> body);
RequestBuilder delete_acting_request(std::string url, std::optional<std::string> acting);
RequestBuilder put_json_request(std::string url, Json body);

}  // namespace fennick::api
