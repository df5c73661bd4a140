// One authorised request to the service as the data commands describe it, and
// the one place where they hand it to the back-end client.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::api {
class ApiClient;
}

namespace fennick::data {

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

struct ServiceRequest {
  Method method = Method::Get;
  std::string path;  // relative to the API base, placeholders already encoded
  text::QueryPairs query;
  std::optional<nlohmann::json> body;  // sent as JSON when present, JSON null included
  std::optional<std::string> acting;   // acting-photographer id
  AnswerMode answer = AnswerMode::Generic;

  bool operator==(const ServiceRequest&) const = default;
};

// Sends the request along the authorised road of the client (one refresh and
// resend on 401) and reads the answer by its mode.
core::Result<nlohmann::json> send_request(api::ApiClient& client, const ServiceRequest& request);

// The sending step as a value, so multi-request commands can be driven by a
// test double as well as by the client.
using Sender = std::function<core::Result<nlohmann::json>(const ServiceRequest&)>;

}  // namespace fennick::data
