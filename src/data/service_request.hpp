// The request value of the data commands (the back-end client's own), and the
// one place where they hand it to the back-end client.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/requests.hpp"
#include "core/app_error.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::api {
class ApiClient;
}

namespace fennick::data {

// The one request value of the back-end client.
using api::AnswerMode;
using api::Method;
using api::ServiceRequest;

// Sends the request along the authorised road of the client (one refresh and
// resend on 401) and reads the answer by its mode.
core::Result<nlohmann::json> send_request(api::ApiClient& client, const ServiceRequest& request);

// The sending step as a value, so multi-request commands can be driven by a
// test double as well as by the client.
using Sender = std::function<core::Result<nlohmann::json>(const ServiceRequest&)>;

}  // namespace fennick::data
