/*
 * Signs in with Google in two steps: google_authorize obtains a code through the browser, and
 * exchange_google_code passes it to the service. The GoogleAuthCode between them carries the
 * verifier and the redirect address too, since OAuth checks both against the authorisation request
 * when the code is redeemed.
 */
#include "oauth/google_signin.hpp"

#include "api/responses.hpp"
#include "platform/runtime/pool.hpp"

namespace fennick::oauth {
namespace {

using core::AppError;

core::Result<void> check_callback(const OAuthCallback& callback, const std::string& state) {
  // Compared first, so a redirect from another attempt is a mismatch even when it also carries an
  // error.
  if (callback.state != state) return core::fail(AppError::msg("google_login_state_mismatch"));
  if (callback.error || !callback.code || callback.code->empty()) {
    return core::fail(AppError::msg("google_login_cancelled"));
  }
  return {};
}

}  // namespace

core::Result<GoogleAuthCode> google_authorize(const GoogleAuthorizeOptions& options, const OpenUrl& open) {
  auto verifier = random_token(PKCE_VERIFIER_BYTES);
  if (!verifier) return core::fail(std::move(verifier.error()));
  auto state = random_token(OAUTH_STATE_BYTES);
  if (!state) return core::fail(std::move(state.error()));

  // Bound before the browser opens: the port is part of the redirect address, and the redirect
  // needs a listener waiting for it.
  auto listener = LoopbackListener::bind();
  if (!listener) return core::fail(std::move(listener.error()));
  auto port = listener->port();
  if (!port) return core::fail(std::move(port.error()));
  std::string redirect_uri = loopback_redirect_uri(*port);

  // Only the challenge derived from the verifier goes into the URL; the verifier itself is kept
  // for the exchange.
  auto url = authorize_url(options.endpoint, {options.client_id, redirect_uri, pkce_challenge(*verifier), *state});
  if (!url) return core::fail(std::move(url.error()));
  // Starts as a failure, so an empty `open` ends in "failed to open browser: no opener".
  std::expected<void, std::string> opened = std::unexpected(std::string("no opener"));
  if (open) opened = open(*url);
  if (!opened) return core::fail(AppError::msg("failed to open browser: " + opened.error()));

  // The listener moves into the task, while `state` is copied because the check after the join
  // still needs it.
  auto task = runtime::spawn_blocking(
      [listener = std::move(*listener), state = *state, timings = options.loopback]() mutable {
        return wait_for_oauth_callback(std::move(listener), std::move(state), timings);
      });
  auto joined = task.join();
  // The outer result tells whether the task itself ran, the inner one whether the wait gave a
  // callback.
  if (!joined) return core::fail(AppError::msg("callback task join failed: " + joined.error().text));
  if (!*joined) return core::fail(std::move(joined->error()));
  const OAuthCallback& callback = **joined;
  if (auto checked = check_callback(callback, *state); !checked) return core::fail(std::move(checked.error()));
  // check_callback has made sure that `code` is present and not empty, so it can be dereferenced.
  return GoogleAuthCode{*callback.code, std::move(*verifier), std::move(redirect_uri)};
}

core::Result<api::OtpSessionResponse> exchange_google_code(api::ApiClient& api, const GoogleAuthCode& code) {
  http::Request request("POST", api.url("/auth/attendee/google-desktop"));
  api::with_json_body(request, api::Json{{"code", code.code},
                                         {"code_verifier", code.code_verifier},
                                         {"redirect_uri", code.redirect_uri}});
  request.timeout = api.timings().request_timeout;
  auto answer = api.http().send(std::move(request));
  if (!answer) return core::fail(AppError::http(std::move(answer.error())));
  if (!answer->is_success()) {
    if (answer->status == 503) return core::fail(AppError::msg("Google sign-in isn't set up on the server yet"));
    // A body that cannot be read becomes an empty text, so the status still reaches the caller.
    return core::fail(AppError::backend(answer->status, api::read_body_text(*answer).value_or("")));
  }
  return api::decode_body<api::OtpSessionResponse>(*answer);
}

}  // namespace fennick::oauth
