// The secrets and the address of one Google sign-in: the PKCE verifier and its
// S256 challenge, the state value, the loopback redirect and the
// authorisation URL that the browser opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace fennick::oauth {

// Google's OAuth 2.0 authorisation endpoint for installed applications.
inline constexpr std::string_view GOOGLE_AUTHORIZE_ENDPOINT = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::size_t PKCE_VERIFIER_BYTES = 32;  // 43 characters once encoded
inline constexpr std::size_t OAUTH_STATE_BYTES = 16;    // 22 characters

// `bytes` bytes from OpenSSL's random source as URL-safe Base64 without
// padding; Msg "random generation failed: {}" when the source fails.
core::Result<std::string> random_token(std::size_t bytes);

// SHA-256 of the verifier, URL-safe Base64 without padding (RFC 7636 S256).
std::string pkce_challenge(std::string_view verifier);

// "http://127.0.0.1:{port}": no path, no trailing slash.
std::string loopback_redirect_uri(std::uint16_t port);

struct AuthorizeRequest {
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;
  std::string state;
};

// The endpoint with the nine query parameters, form-encoded, in the order
// Google documents them; Msg "bad google endpoint: {}" when the endpoint is
// not an absolute URL.
core::Result<std::string> authorize_url(std::string_view endpoint, const AuthorizeRequest& request);

}  // namespace fennick::oauth
