// The stand-in's sessions: tokens shaped as JSON Web Tokens with `exp`, the
// refresh and logout endpoints, and the bearer check other routes use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace fennick::standin {

// "header.payload.signature", each part URL-safe Base64 without padding. The
// signature is a fixed word: the program never checks it.
std::string make_jwt(const nlohmann::json& claims);

struct AuthUser {
  std::string id = "42";
  std::string role = "photographer";
};

// Kept by the server (server.state<AuthState>()).
class AuthState {
 public:
  // An access token of the user, expiring `ttl` from now (negative: already expired).
  std::string issue_access(const AuthUser& user, std::chrono::seconds ttl = std::chrono::hours(1));
  std::string issue_refresh(const AuthUser& user);

  // The user of a valid, unrevoked, unexpired bearer access token.
  std::optional<AuthUser> user_of(const Request& request) const;

  void revoke_access(const std::string& token);
  void revoke_refresh(const std::string& token);
  bool refresh_valid(const std::string& token) const;

  struct Renewal {
    std::string access_token;
    std::optional<std::string> refresh_token;  // when rotating
  };
  // A new access token for a valid refresh token, else none.
  std::optional<Renewal> renew(const std::string& refresh_token);

  // Whether a refresh also hands out a new refresh token (and retires the old one).
  void set_rotate_refresh(bool rotate);

  // Keeps the refresh tokens in `file` from now on, starting from those it
  // already holds: a program that kept its session renews it with a later
  // run of the stand-in (the demo). False when the file exists but cannot be read.
  bool keep_refresh_tokens(std::filesystem::path file);

 private:
  struct Issued {
    AuthUser user;
    std::int64_t exp = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Issued> access_;
  std::map<std::string, AuthUser> refresh_;
  std::size_t serial_ = 0;
  bool rotate_refresh_ = true;
  std::optional<std::filesystem::path> kept_in_;

  void save_refresh_tokens() const;  // with mutex_ held
};

// A 401 answer when the request carries no valid access token, else none.
std::optional<Response> require_user(Server& server, const Request& request);

// POST /auth/attendee/refresh and POST /auth/logout.
void install_auth_routes(Server& server);

}  // namespace fennick::standin
