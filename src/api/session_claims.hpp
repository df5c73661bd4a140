// The signed-in identity read from an access token (a JSON Web Token).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/strict_json.hpp"

namespace fennick::api {

// A token whose `exp` lies at most this far ahead counts as expired.
inline constexpr std::chrono::seconds CLAIMS_EXPIRY_SKEW{30};

struct SessionClaims {
  std::string role;     // lower case
  std::string user_id;  // the token's subject

  bool operator==(const SessionClaims&) const = default;
};

// The claims of `token` at `now`, or none: no payload, not strict URL-safe
// Base64, not a JSON object, expiring within CLAIMS_EXPIRY_SKEW, no string
// `role`, or a `sub` that is neither a string nor a number. The signature is
// not checked: the token only tells the interface who is signed in; the
// service checks it on every call.
std::optional<SessionClaims> decode_session_claims(std::string_view token,
                                                   std::chrono::system_clock::time_point now);

// The user id (`sub`) of `token` whether or not it has expired: whose
// session the token is. None when the token has no readable claims.
std::optional<std::string> token_user_id(std::string_view token);

}  // namespace fennick::api

// Written as {"role": ..., "user_id": ...}.
FENNICK_RECORD(fennick::api::SessionClaims, required("role", &fennick::api::SessionClaims::role),
               required("user_id", &fennick::api::SessionClaims::user_id));
