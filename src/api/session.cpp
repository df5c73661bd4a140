// The session store: the token slots, the site cookies and the claims.
#include "api/api_client.hpp"
#include "platform/text/ids.hpp"

namespace fennick::api {

std::optional<std::string> ApiClient::access_token() const { return access_token_.get(); }
std::optional<std::string> ApiClient::refresh_token() const { return refresh_token_.get(); }
// Looks at the cache only; nothing here may just mean that the cookie has not been read yet.
std::optional<std::string> ApiClient::cached_cookie_token() const { return cookie_token_.get(); }

// Overwrites the cache even when no cookie is found, so a vanished cookie does not linger.
// send_with_cookie calls this after a 401 to get past a stale cached token.
std::optional<std::string> ApiClient::load_session_cookie() {
  auto token = read_site_cookie(SESSION_COOKIE);
  cookie_token_.set(token);
  return token;
}

// Absence is not remembered: while the cache is empty, each call reads the cookie again.
std::optional<std::string> ApiClient::session_cookie_token() {
  if (auto cached = cookie_token_.get()) return cached;
  return load_session_cookie();
}

void ApiClient::clear_cookie_token() { cookie_token_.set(std::nullopt); }

// A refresh token already held wins over the cookie, and a blank cookie is never stored.
void ApiClient::adopt_refresh_cookie() {
  if (refresh_token_.get()) return;
  auto cookie = read_site_cookie(REFRESH_COOKIE);
  if (!cookie) return;
  std::string trimmed(text::trim_unicode(*cookie));
  if (trimmed.empty()) return;
  refresh_token_.set(trimmed);
  (void)keyring_save_refresh_token(trimmed);
}

void ApiClient::store_session_tokens(std::string access_token, std::optional<std::string> refresh_token) {
  access_token_.set(std::move(access_token));
  // The access token is replaced in any case, but a missing or blank refresh token leaves the
  // earlier one in place.
  if (!refresh_token || text::is_blank(*refresh_token)) return;
  refresh_token_.set(*refresh_token);
  (void)keyring_save_refresh_token(*refresh_token);
}

// Unconditional, and leaves the cached cookie token alone.
void ApiClient::clear_session() {
  access_token_.set(std::nullopt);
  refresh_token_.set(std::nullopt);
  (void)keyring_delete_refresh_token();
}

// Drops the session only if `refused` is still the held refresh token. If a sign-in replaced it
// while the refresh was under way, the new session stays.
void ApiClient::forget_session_if_current(std::string_view refused) {
  bool forgot = refresh_token_.update([&](std::optional<std::string>& held) {
    if (!held || *held != refused) return false;
    held.reset();
    return true;
  });
  if (!forgot) return;
  access_token_.set(std::nullopt);
  (void)keyring_delete_refresh_token();
}

std::optional<SessionClaims> ApiClient::current_session_claims() const {
  const auto now = clock_->now();
  // The access token decides alone: if it is expired or unreadable the answer is empty, and the
  // cookie is not tried.
  if (auto access = access_token_.get()) return decode_session_claims(*access, now);
  if (auto cookie = cookie_token_.get()) return decode_session_claims(*cookie, now);
  return std::nullopt;
}

// Unlike the claims above, this still names the user of an expired token.
std::optional<std::string> ApiClient::session_user_id() const {
  if (auto access = access_token_.get()) return token_user_id(*access);
  if (auto cookie = cookie_token_.get()) return token_user_id(*cookie);
  return std::nullopt;
}

}  // namespace fennick::api
