// The stand-in's sign-in: accounts with passwords, phone and password-reset
// codes, the Google code exchange with its PKCE check, and the account and
// photographer-profile reads.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "standin/auth_routes.hpp"
#include "standin/server.hpp"

namespace fennick::standin {

// The one code that phone sign-in and password reset accept.
inline constexpr std::string_view kTestCode = "246810";

// Kept by the server (server.state<SigninState>()).
class SigninState {
 public:
  // An e-mail account; with `two_factor` a login answers without a session.
  void add_account(std::string email, std::string password, AuthUser user, bool two_factor = false);
  // What GET /auth/me answers for the user (404 without one).
  void set_account_record(const std::string& user_id, nlohmann::json record);
  // What GET /photographers/me answers for the user (404 without one).
  void set_profile(const std::string& user_id, nlohmann::json profile);

  // What Google would hand the browser: a code bound to the challenge and
  // redirect URI of the authorisation request, usable once.
  std::string issue_google_code(std::string code_challenge, std::string redirect_uri, AuthUser user);
  // Off: the exchange answers 503, as a service without Google set up does.
  void set_google_configured(bool configured);

  // The endpoints' answers; the routes hand the request over.
  Response login(Server& server, const nlohmann::json& body);
  Response signup(Server& server, const nlohmann::json& body);
  Response request_otp(const nlohmann::json& body);
  Response verify_otp(Server& server, const nlohmann::json& body);
  Response request_password_reset(const nlohmann::json& body);
  Response reset_password(const nlohmann::json& body);
  Response google_exchange(Server& server, const nlohmann::json& body);
  Response account_of(const AuthUser& user) const;
  Response profile_of(const AuthUser& user) const;

 private:
  struct Account {
    std::string password;
    AuthUser user;
    bool two_factor = false;
  };
  struct GoogleGrant {
    std::string challenge;
    std::string redirect_uri;
    AuthUser user;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;  // by e-mail, exactly as given
  std::map<std::string, nlohmann::json> records_;
  std::map<std::string, nlohmann::json> profiles_;
  std::set<std::string> phones_asked_;
  std::set<std::string> resets_asked_;
  std::map<std::string, AuthUser> phone_users_;
  std::map<std::string, GoogleGrant> google_codes_;
  bool google_configured_ = true;
  std::size_t serial_ = 0;
};

// POST /auth/attendee/{login,signup,request-otp,verify-otp,
// request-password-reset,reset-password,google-desktop}, GET /auth/me and
// GET /photographers/me.
void install_signin_routes(Server& server);

}  // namespace fennick::standin
