// The six requests made before a session exists, one frame for all, and the
// hand-over of a sign-in's tokens to the session.
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "commands/signin_internal.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::commands {
namespace {

using core::AppError;

struct AnonymousRequest {
  std::string_view command;
  std::string_view path;
  // The flag of the INFO line ("email_present") and the argument it tells
  // about; the value itself is never logged.
  std::string_view presence_key = {};
  const std::string* presence_of = nullptr;
};

// One POST without bearer, one INFO line per answer, nothing retried. A
// non-2xx answer is Backend with its body as received.
core::Result<http::Response> send_anonymous(api::ApiClient& api, const AnonymousRequest& what, const api::Json& body) {
  http::Request request("POST", api.url(what.path));
  api::with_json_body(request, body);
  request.timeout = api.timings().request_timeout;
  auto answer = api.http().send(std::move(request));
  if (!answer) return core::fail(AppError::http(std::move(answer.error())));
  if (what.presence_of) {
    FNK_INFO(log::kApi, "{} -> {} ({}={})", what.command, answer->status, what.presence_key,
             !text::is_blank(*what.presence_of));
  } else {
    FNK_INFO(log::kApi, "{} -> {}", what.command, answer->status);
  }
  if (!answer->is_success()) {
    std::string text = api::read_body_text(*answer).value_or("");
    return core::fail(AppError::backend(answer->status, std::move(text)));
  }
  return std::move(*answer);
}

template <class R>
core::Result<R> ask(api::ApiClient& api, const AnonymousRequest& what, const api::Json& body) {
  auto answer = send_anonymous(api, what, body);
  if (!answer) return core::fail(std::move(answer.error()));
  return api::decode_body<R>(*answer);
}

// Token adoption: the access token trimmed, or `no_token_text` with nothing stored.
SignInResult sign_in(lib::AppState& state, const AnonymousRequest& what, const api::Json& body,
                     std::string_view no_token_text) {
  auto tokens = ask<api::SessionTokens>(detail::client_of(state), what, body);
  if (!tokens) return std::unexpected(tokens.error().to_string());
  std::string access(text::trim_unicode(tokens->access_token.value_or("")));
  if (access.empty()) return std::unexpected(std::string(no_token_text));
  return detail::start_session(state, std::move(access), std::move(tokens->refresh_token));
}

// An optional member of the sign-up body: trimmed, and left out when blank.
void put_trimmed(api::Json& body, const char* key, const std::optional<std::string>& value) {
  if (!value) return;
  std::string_view trimmed = text::trim_unicode(*value);
  if (!trimmed.empty()) body[key] = std::string(trimmed);
}

}  // namespace

namespace detail {

api::ApiClient& client_of(lib::AppState& state) {
  if (!state.api) throw std::logic_error("the back-end client is not set up");
  return *state.api;
}

oauth::SignInState& signin_of(lib::AppState& state) {
  if (!state.signin) throw std::logic_error("the sign-in state is not set up");
  return *state.signin;
}

void note_session(lib::AppState& state, bool present) {
  if (!state.uploads) return;
  if (present) {
    // The queue is the signed-in account's: its jobs run, others wait for their owner.
    auto claims = client_of(state).current_session_claims();
    if (state.catalog && claims) {
      if (auto owned = state.catalog->use_account(claims->user_id); !owned) {
        FNK_WARN(log::kUpload, "could not switch the queue to the account: {}", owned.error().to_string());
      }
    }
    state.uploads->session_on();
  } else {
    state.uploads->session_off();
  }
}

SignInResult start_session(lib::AppState& state, std::string access_token, std::optional<std::string> refresh_token) {
  // Checked on the wall clock before storing: a token kept after a failed
  // sign-in would turn into a session at the next start.
  if (!api::decode_session_claims(access_token, std::chrono::system_clock::now())) {
    return std::unexpected(std::string(NO_SESSION));
  }
  client_of(state).store_session_tokens(std::move(access_token), std::move(refresh_token));
  return finish_sign_in(state);
}

}  // namespace detail

SignInResult finish_sign_in(lib::AppState& state) {
  auto claims = detail::client_of(state).current_session_claims();
  if (!claims) return std::unexpected(std::string(NO_SESSION));
  detail::note_session(state, true);
  return std::move(*claims);
}

SignInResult login_email(std::string email, std::string password, lib::AppState& state) {
  return sign_in(state, {"login_email", "/auth/attendee/login", "email_present", &email},
                 {{"email", email}, {"password", password}}, TWO_FACTOR_TEXT);
}

SignInResult signup_email(std::optional<std::string> full_name, std::string email, std::string password,
                          std::optional<std::string> referral_code, lib::AppState& state) {
  api::Json body{{"email", email}, {"password", password}};
  put_trimmed(body, "full_name", full_name);
  put_trimmed(body, "referral_code", referral_code);
  return sign_in(state, {"signup_email", "/auth/attendee/signup", "email_present", &email}, body, NO_TOKEN_TEXT);
}

core::Result<api::OtpChallenge> request_otp(std::string phone, lib::AppState& state) {
  return ask<api::OtpChallenge>(detail::client_of(state),
                                {"request_otp", "/auth/attendee/request-otp", "phone_present", &phone},
                                {{"phone", phone}});
}

SignInResult verify_otp(std::string phone, std::string otp, lib::AppState& state) {
  return sign_in(state, {"verify_otp", "/auth/attendee/verify-otp"}, {{"otp", otp}, {"phone", phone}},
                 NO_TOKEN_TEXT);
}

core::Result<api::OtpChallenge> request_password_reset(std::string email, lib::AppState& state) {
  return ask<api::OtpChallenge>(
      detail::client_of(state),
      {"request_password_reset", "/auth/attendee/request-password-reset", "email_present", &email},
      {{"email", email}});
}

core::Result<void> reset_password(std::string email, std::string otp, std::string password, lib::AppState& state) {
  auto answer = send_anonymous(detail::client_of(state), {"reset_password", "/auth/attendee/reset-password"},
                               {{"email", email}, {"otp", otp}, {"password", password}});
  if (!answer) return core::fail(std::move(answer.error()));
  return {};
}

}  // namespace fennick::commands
