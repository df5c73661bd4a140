// The sign-in and account commands: e-mail, phone code and Google sign-in,
// sign-up, password reset, session info, sign-out and the account summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "api/session_claims.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "oauth/loopback.hpp"
#include "oauth/pkce.hpp"
#include "oauth/signin_state.hpp"

namespace fennick::commands {

// A sign-in answers the new identity, or one text: an AppError's display
// text, one of the fixed texts, or "login_no_session".
using SignInResult = std::expected<api::SessionClaims, std::string>;

inline constexpr std::string_view NO_SESSION = "login_no_session";
inline constexpr std::string_view TWO_FACTOR_TEXT =
    "This account uses admin two-factor sign-in \u2014 please use the web app.";
inline constexpr std::string_view NO_TOKEN_TEXT =
    "Sign-in failed \u2014 the server returned no session. Please try again.";

using oauth::SignInTimings;

// --- anonymous requests: POST to /auth/attendee/..., no bearer -----------

SignInResult login_email(std::string email, std::string password, lib::AppState& state);
SignInResult signup_email(std::optional<std::string> full_name, std::string email, std::string password,
                          std::optional<std::string> referral_code, lib::AppState& state);
core::Result<api::OtpChallenge> request_otp(std::string phone, lib::AppState& state);
SignInResult verify_otp(std::string phone, std::string otp, lib::AppState& state);
core::Result<api::OtpChallenge> request_password_reset(std::string email, lib::AppState& state);
core::Result<void> reset_password(std::string email, std::string otp, std::string password, lib::AppState& state);

// The end of every sign-in, after the tokens are stored: the claims of the
// session, turning session_ok on (and waking the upload dispatcher once)
// when it was off; "login_no_session" when no claims can be read.
SignInResult finish_sign_in(lib::AppState& state);

// --- Google ------------------------------------------------------------------

std::expected<bool, std::string> google_desktop_available();
// The browser is opened through the application handle's opener.
SignInResult google_login(lib::AppHandle app, lib::AppState& state);

// --- the session ---------------------------------------------------------

// The identity of the session or none, after adopting the site's refresh
// cookie, renewing a missing or expiring access token and re-reading the
// site's session cookie; session_ok follows the answer. Never fails.
std::expected<std::optional<api::SessionClaims>, std::string> session_info(lib::AppState& state);
// Revokes the refresh token (bounded), wipes the content view's site data and
// waits for its cookies to go (bounded), forgets every token, turns
// session_ok off and hides the content view. Runs one at a time with
// session_info, so a poll can never bring back what it removes, yet never
// waits for a poll's refresh: it cancels it. Never fails.
std::expected<void, std::string> sign_out(lib::AppState& state);

// --- the account summary ----------------------------------------------------

struct UserSummary {
  std::string name;
  std::string plan;
  std::uint32_t total_events = 0;
  std::uint32_t total_photos = 0;
  bool is_photographer = false;
};

// Put together from the session's role, the photographer profile and the
// account record, each replaced by a fallback when missing. Never fails.
std::expected<UserSummary, std::string> current_user(lib::AppState& state);

// The first text that is not blank, trimmed of Unicode white space.
std::optional<std::string> first_non_blank(const std::optional<std::string>& a, const std::optional<std::string>& b,
                                           const std::optional<std::string>& c);

std::vector<lib::Command> signin_commands();

}  // namespace fennick::commands

FENNICK_RECORD(fennick::commands::UserSummary, required("name", &fennick::commands::UserSummary::name),
               required("plan", &fennick::commands::UserSummary::plan),
               required("total_events", &fennick::commands::UserSummary::total_events),
               required("total_photos", &fennick::commands::UserSummary::total_photos),
               required("is_photographer", &fennick::commands::UserSummary::is_photographer));
