/*
 * Issues, checks, renews and revokes access and refresh tokens, and answers the refresh and logout
 * requests. Access tokens stay in memory and are looked up as whole strings, so a token is valid
 * because it is in the map, not because of what it encodes; refresh tokens can also be mirrored to
 * a file. One mutex guards both maps, the serial and the rotation flag. It is not recursive, so a
 * method has to release it before calling another that locks it.
 */
#include "standin/auth_routes.hpp"

#include <algorithm>
#include <fstream>

#include "platform/text/encoding.hpp"

namespace fennick::standin {
namespace {

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string> bearer_of(const Request& request) {
  auto value = request.header("Authorization");
  // The match is case-sensitive and the prefix is 7 characters: "Bearer abc" gives "abc". A bare
  // "Bearer " gives an empty token, which no issued one equals.
  if (!value || !value->starts_with("Bearer ")) return std::nullopt;
  return value->substr(7);
}

Response unauthorized() { return Response::json(401, {{"detail", "not authenticated"}}); }

std::optional<std::string> refresh_token_of(const Request& request) {
  auto body = request.json();
  // The tests run in this order because indexing a non-object by key, or reading a number as a
  // string, would throw.
  if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string()) {
    return std::nullopt;
  }
  return body["refresh_token"].get<std::string>();
}

}  // namespace

std::string make_jwt(const nlohmann::json& claims) {
  using text::Base64Alphabet;
  const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  return text::base64_encode(header.dump(), Base64Alphabet::UrlSafe) + "." +
         text::base64_encode(claims.dump(), Base64Alphabet::UrlSafe) + ".standin-signature";
}

std::string AuthState::issue_access(const AuthUser& user, std::chrono::seconds ttl) {
  std::lock_guard lock(mutex_);
  std::int64_t exp = now_seconds() + ttl.count();
  // The serial in `jti` keeps two tokens issued to one user in the same second apart; equal
  // strings would share one entry, and revoking one would revoke both.
  std::string token = make_jwt({{"sub", user.id}, {"role", user.role}, {"exp", exp},
                                {"jti", "a" + std::to_string(++serial_)}});
  access_[token] = Issued{user, exp};
  return token;
}

std::string AuthState::issue_refresh(const AuthUser& user) {
  std::lock_guard lock(mutex_);
  std::string token = "refresh-" + user.id + "-" + std::to_string(++serial_);
  refresh_[token] = user;
  save_refresh_tokens();
  return token;
}

std::optional<AuthUser> AuthState::user_of(const Request& request) const {
  auto token = bearer_of(request);
  if (!token) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = access_.find(*token);
  // A token is refused from the very second of `exp`, so a ttl of 0 is already expired.
  if (it == access_.end() || it->second.exp <= now_seconds()) return std::nullopt;
  return it->second.user;
}

void AuthState::revoke_access(const std::string& token) {
  std::lock_guard lock(mutex_);
  access_.erase(token);
}

bool AuthState::refresh_valid(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return refresh_.contains(token);
}

void AuthState::revoke_refresh(const std::string& token) {
  std::lock_guard lock(mutex_);
  refresh_.erase(token);
  save_refresh_tokens();
}

// Looks up and, when rotating, retires the old token in one locked step, so of two calls with the
// same token only the first succeeds. The user is copied out because issue_access() and
// issue_refresh() take the mutex themselves and would deadlock inside the block.
std::optional<AuthState::Renewal> AuthState::renew(const std::string& refresh_token) {
  std::optional<AuthUser> user;
  bool rotate = false;
  {
    std::lock_guard lock(mutex_);
    auto it = refresh_.find(refresh_token);
    if (it == refresh_.end()) return std::nullopt;
    user = it->second;
    rotate = rotate_refresh_;
    if (rotate) {
      refresh_.erase(it);
      save_refresh_tokens();
    }
  }
  Renewal renewal{issue_access(*user), std::nullopt};
  if (rotate) renewal.refresh_token = issue_refresh(*user);
  return renewal;
}

void AuthState::set_rotate_refresh(bool rotate) {
  std::lock_guard lock(mutex_);
  rotate_refresh_ = rotate;
}

bool AuthState::keep_refresh_tokens(std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  if (std::filesystem::exists(file)) {
    std::ifstream in(file);
    // With exceptions off, malformed text yields a discarded value, which is no object and so
    // takes the false path below.
    nlohmann::json kept = nlohmann::json::parse(in, nullptr, false);
    if (!kept.is_object() || !kept.value("refresh", nlohmann::json()).is_object()) return false;
    for (const auto& [token, user] : kept["refresh"].items()) {
      refresh_[token] = AuthUser{user.value("id", ""), user.value("role", "")};
    }
    // Tokens carry the serial: new ones never repeat a kept one.
    serial_ = std::max(serial_, kept.value("serial", std::size_t{0}));
  }
  // Set only after the file was read, so a refused file is never overwritten by a later save.
  // Saving at once also writes tokens issued before this call.
  kept_in_ = std::move(file);
  save_refresh_tokens();
  return true;
}

void AuthState::save_refresh_tokens() const {
  if (!kept_in_) return;
  nlohmann::json tokens = nlohmann::json::object();
  for (const auto& [token, user] : refresh_) tokens[token] = {{"id", user.id}, {"role", user.role}};
  // Written whole beside the file and renamed over it, so a stop mid-write keeps the last copy.
  std::filesystem::path fresh = *kept_in_;
  fresh += ".new";
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // rename.
  std::ofstream(fresh, std::ios::trunc) << nlohmann::json{{"serial", serial_}, {"refresh", tokens}}.dump();
  std::error_code error;
  std::filesystem::rename(fresh, *kept_in_, error);
}

std::optional<Response> require_user(Server& server, const Request& request) {
  if (server.state<AuthState>().user_of(request)) return std::nullopt;
  return unauthorized();
}

void install_auth_routes(Server& server) {
  server.route("POST", "/auth/attendee/refresh", [&server](const Request& request) {
    auto token = refresh_token_of(request);
    // 422 means the body held no token string; 401 below means the token is unknown or already
    // retired.
    if (!token) return Response::json(422, {{"detail", "refresh_token is required"}});
    auto renewal = server.state<AuthState>().renew(*token);
    if (!renewal) return Response::json(401, {{"detail", "invalid refresh token"}});
    nlohmann::json answer = {{"access_token", renewal->access_token}, {"token_type", "bearer"}};
    if (renewal->refresh_token) answer["refresh_token"] = *renewal->refresh_token;
    return Response::json(200, answer);
  });

  server.route("POST", "/auth/logout", [&server](const Request& request) {
    if (auto refused = require_user(server, request)) return *refused;
    auto& auth = server.state<AuthState>();
    // The refresh token is optional here: without one, only the access token that authorised the
    // request is revoked.
    if (auto token = refresh_token_of(request)) auth.revoke_refresh(*token);
    if (auto bearer = bearer_of(request)) auth.revoke_access(*bearer);
    return Response::empty(204);
  });
}

}  // namespace fennick::standin
