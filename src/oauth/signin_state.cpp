/*
 * Keeps session polls and sign-outs apart with one gate, and chooses the authorisation endpoint.
 * The gate's lock travels to the caller, who holds it for as long as the work lasts.
 */
#include "oauth/signin_state.hpp"

#include "platform/http/url.hpp"
#include "platform/log/log.hpp"

namespace fennick::oauth {

SessionGate::Poll SessionGate::enter_poll() {
  // The gate comes before the token is published, so a queued poll cannot overwrite the running
  // poll's token.
  std::unique_lock held(gate_);
  runtime::CancellationToken cancel;
  {
    std::lock_guard lock(polls_mutex_);
    // A poll that got in ahead of a waiting sign-out does no work.
    if (sign_outs_waiting_ > 0) cancel.cancel();
    running_poll_ = cancel;
  }
  return Poll{std::move(held), std::move(cancel)};
}

std::unique_lock<std::mutex> SessionGate::enter_sign_out() {
  {
    // Cancelling comes before the wait for gate_, and polls_mutex_ is released in between:
    // enter_poll takes it while holding gate_, so keeping it would deadlock.
    std::lock_guard lock(polls_mutex_);
    ++sign_outs_waiting_;
    if (running_poll_) running_poll_->cancel();
  }
  std::unique_lock held(gate_);
  std::lock_guard lock(polls_mutex_);
  --sign_outs_waiting_;
  running_poll_.reset();
  return held;
}

std::string authorize_endpoint_from(const char* setting) {
  if (!setting || !*setting) return std::string(GOOGLE_AUTHORIZE_ENDPOINT);
  auto parts = http::parse_url(setting);
  // A setting that does not parse falls through to the warning as well.
  if (parts && (parts->scheme == "http" || parts->scheme == "https") && http::is_loopback_host(parts->host)) return setting;
  FNK_WARN(log::kLib, "FENNICK_GOOGLE_AUTHORIZE_ENDPOINT {} is ignored: only a loopback host may replace Google's",
           http::redact_url(setting));
  return std::string(GOOGLE_AUTHORIZE_ENDPOINT);
}

}  // namespace fennick::oauth
