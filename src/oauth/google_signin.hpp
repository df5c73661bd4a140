// Google sign-in for an installed application: the browser phase (PKCE, state,
// the loopback redirect, the system browser) and the exchange of the code
// with the service, which alone talks to Google's token endpoint.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "oauth/loopback.hpp"
#include "oauth/pkce.hpp"

namespace fennick::oauth {

// Hands a URL to the system's default browser; the failure is the opener's text.
using OpenUrl = std::function<std::expected<void, std::string>(const std::string& url)>;

struct GoogleAuthCode {
  std::string code;
  std::string code_verifier;
  std::string redirect_uri;
};

struct GoogleAuthorizeOptions {
  std::string client_id;
  std::string endpoint = std::string(GOOGLE_AUTHORIZE_ENDPOINT);
  LoopbackTimings loopback;
};

// Opens the authorisation page and waits for the browser's redirect on a
// fresh loopback port (on the blocking pool). Fails, as Msg, with the texts
// of the listener and "random generation failed: {}", "loopback bind
// failed: {}", "loopback addr failed: {}", "bad google endpoint: {}",
// "failed to open browser: {}", "callback task join failed: {}",
// "google_login_state_mismatch" and "google_login_cancelled" (an error, or no
// code). The port is closed whenever this returns.
core::Result<GoogleAuthCode> google_authorize(const GoogleAuthorizeOptions& options, const OpenUrl& open);

// POST /auth/attendee/google-desktop with {code, code_verifier, redirect_uri},
// no bearer. 503 is Msg "Google sign-in isn't set up on the server yet",
// any other non-2xx Backend(status, body); a 2xx answer that is not an
// OtpSessionResponse is Http.
core::Result<api::OtpSessionResponse> exchange_google_code(api::ApiClient& api, const GoogleAuthCode& code);

}  // namespace fennick::oauth
