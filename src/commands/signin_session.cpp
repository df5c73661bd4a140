// Session upkeep for the interface's poll, and sign-out, one at a time
// through the state's session gate: a poll in the middle of a sign-out could
// adopt the site's refresh cookie again before the content view's data is
// gone. Sign-out cancels a running poll's refresh rather than wait for it.
#include "commands/signin_internal.hpp"
#include "lib/content_commands.hpp"
#include "lib/content_view.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/clock.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::commands {
namespace {

// Asks the service to revoke the refresh token within `bound`; whatever it
// answers, signing out goes on.
void revoke_refresh_token(api::ApiClient& api, const std::string& refresh_token, std::chrono::milliseconds bound) {
  api::CallBound call{std::nullopt, runtime::steady_clock()->now() + bound};
  auto answer = api.send_authorized(
      api::post_json_request(api.url("/auth/logout"), api::Json{{"refresh_token", refresh_token}}), call);
  if (answer) return;
  // The bound caps every send, so a send that timed out ran into the bound,
  // a little before the clock says so.
  const http::Error* failure = answer.error().http_error();
  if (call.ended() || (failure && failure->is_timeout())) {
    FNK_WARN(log::kApi, "refresh-token revoke timed out \u2014 signing out locally");
  } else {
    FNK_WARN(log::kApi, "refresh-token revoke failed: {}", answer.error().to_string());
  }
}

bool site_session_cookies_present(const api::ApiClient& api) {
  return api.read_site_cookie(api::REFRESH_COOKIE) || api.read_site_cookie(api::SESSION_COOKIE);
}

// The web view clears its data on the UI thread and reports no end; the
// site's session cookies going away is the end that matters here.
void await_site_data_cleared(const api::ApiClient& api, const SignInTimings& timings) {
  const auto& clock = *runtime::steady_clock();
  const auto until = clock.deadline_after(timings.site_data_wait);
  while (site_session_cookies_present(api)) {
    if (clock.now() >= until) {
      FNK_WARN(log::kApi, "sign-out: the content view still holds the site's session cookies");
      return;
    }
    clock.sleep_for(timings.site_data_poll);
  }
}

// Nothing of this account may go out once another can sign in: its running
// transfers end now, and their jobs wait, unchanged, for the account.
void stop_account_uploads(lib::AppState& state, std::chrono::milliseconds bound) {
  if (!state.uploads) return;
  state.uploads->end_session();
  if (!state.uploads->wait_jobs_ended(bound)) {
    FNK_WARN(log::kUpload, "sign-out: upload tasks still running after {} ms", bound.count());
  }
}

}  // namespace

std::expected<std::optional<api::SessionClaims>, std::string> session_info(lib::AppState& state) {
  auto poll = detail::signin_of(state).gate.enter_poll();
  const api::CallBound bound{poll.cancel, std::nullopt};
  api::ApiClient& api = detail::client_of(state);
  api.adopt_refresh_cookie();
  if (api.refresh_token()) {
    // Whatever the refresh gives, the answer below reads what is held then.
    if (auto access = api.access_token(); !access) {
      (void)api.refresh_access_token(std::nullopt, bound);
    } else if (!api.current_session_claims()) {
      (void)api.refresh_access_token(*access, bound);
    }
  }
  (void)api.load_session_cookie();
  auto claims = api.current_session_claims();
  detail::note_session(state, claims.has_value());
  return claims;
}

std::expected<void, std::string> sign_out(lib::AppState& state) {
  oauth::SignInState& signin = detail::signin_of(state);
  auto gate = signin.gate.enter_sign_out();
  api::ApiClient& api = detail::client_of(state);
  const SignInTimings& timings = signin.timings;
  stop_account_uploads(state, timings.upload_stop_wait);
  if (auto refresh = api.refresh_token()) revoke_refresh_token(api, *refresh, timings.revoke_timeout);
  if (state.content) state.content->clear_browsing_data();
  api.clear_cookie_token();
  api.clear_session();
  detail::note_session(state, false);
  // Nothing the account paused or sent holds for the next one.
  if (state.uploads) state.uploads->end_account();
  (void)lib::content_hide(state);
  if (state.content) await_site_data_cleared(api, timings);
  return {};
}

}  // namespace fennick::commands
