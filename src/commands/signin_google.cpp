// Google sign-in as commands: whether it is offered, and the whole flow from
// the system browser to the stored session.
#include "commands/signin_internal.hpp"
#include "oauth/google_client_id.hpp"
#include "oauth/google_signin.hpp"
#include "platform/log/log.hpp"

namespace fennick::commands {
namespace {

// Sent when no browser could be opened: the interface shows the link to copy
// into one, and the sign-in waits for it as for a browser that opened.
constexpr std::string_view kSignInLinkEvent = "google://sign-in-link";

SignInResult fail_authorize(const core::AppError& error) {
  FNK_WARN(log::kCommands, "google_login: authorize FAILED: {}", error.to_string());
  return std::unexpected(error.to_string());
}

}  // namespace

std::expected<bool, std::string> google_desktop_available() {
  bool available = oauth::google_desktop_client_id().has_value();
  FNK_INFO(log::kCommands, "google_desktop_available -> {}", available);
  return available;
}

SignInResult google_login(lib::AppHandle app, lib::AppState& state) {
  auto client_id = oauth::google_desktop_client_id();
  if (!client_id) return std::unexpected(std::string("google_desktop_unconfigured"));
  FNK_INFO(log::kCommands, "google_login: opening system browser (loopback + PKCE)");

  const SignInTimings& timings = detail::signin_of(state).timings;
  core::EmitterPtr emitter = state.emitter;
  auto code = oauth::google_authorize({*client_id, timings.google_endpoint, timings.loopback},
                                      [&app, &emitter](const std::string& url) -> std::expected<void, std::string> {
                                        std::expected<void, std::string> opened = std::unexpected(std::string("no opener"));
                                        if (app) opened = app->open_url(url);
                                        if (opened || !emitter) return opened;
                                        FNK_WARN(log::kCommands, "google_login: no browser opened ({}); offering the link", opened.error());
                                        emitter->emit(kSignInLinkEvent, nlohmann::ordered_json{{"url", url}});
                                        return {};
                                      });
  if (!code) return fail_authorize(code.error());
  FNK_INFO(log::kCommands, "google_login: captured code via {} \u2014 exchanging server-side", code->redirect_uri);

  auto session = oauth::exchange_google_code(detail::client_of(state), *code);
  if (!session) {
    FNK_WARN(log::kCommands, "google_login: backend code-exchange FAILED: {}", session.error().to_string());
    return std::unexpected(session.error().to_string());
  }
  // A blank or unreadable access token is no session and is not stored.
  auto claims = detail::start_session(state, std::move(session->access_token), std::move(session->refresh_token));
  if (claims) FNK_INFO(log::kCommands, "google_login: exchange OK \u2014 session established");
  return claims;
}

}  // namespace fennick::commands
