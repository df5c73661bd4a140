// Authorised requests: the bearer choice, one renewal and one resend on 401.
#include "api/api_client.hpp"
#include "platform/text/ids.hpp"

namespace fennick::api {
namespace {

// A blank token is no token: it would go out as "Bearer ".
std::optional<std::string> usable(std::optional<std::string> token) {
  if (token && text::is_blank(*token)) return std::nullopt;
  return token;
}

// A job's call met the session of another account (signed in meanwhile, or
// handed out by a refresh): its bearer must never go on that call.
core::AppError another_accounts_session() {
  return core::AppError::http(
      http::Error{http::ErrorKind::Cancelled, "not sent: the session is not the account's that made the call", {}});
}

}  // namespace

core::Result<http::Response> ApiClient::send_once(const RequestBuilder& build, const std::string& token,
                                            const CallBound& bound) const {
  if (bound.account && token_user_id(token) != bound.account) return core::fail(another_accounts_session());
  http::Request request = build(token);
  bound.apply(request, timings_.request_timeout);
  auto answer = http_.send(std::move(request));
  if (!answer) return core::fail(core::AppError::http(std::move(answer.error())));
  return std::move(*answer);
}

core::Result<http::Response> ApiClient::send_authorized(const RequestBuilder& build, const CallBound& bound) {
  auto access = usable(access_token_.get());
  if (!access) return send_with_cookie(build, bound);

  auto first = send_once(build, *access, bound);
  if (!first || first->status != 401) return first;
  // The 401 answer is dropped unread.
  auto renewed = refresh_access_token(*access, bound);
  if (!renewed) return core::fail(std::move(renewed.error()));
  auto second = send_once(build, *renewed, bound);
  if (!second || second->status != 401) return second;
  clear_session();
  return core::fail(core::AppError::auth_expired());
}

core::Result<http::Response> ApiClient::send_with_cookie(const RequestBuilder& build, const CallBound& bound) {
  auto cookie = usable(session_cookie_token());
  if (!cookie) return core::fail(core::AppError::auth_expired());
  auto first = send_once(build, *cookie, bound);
  if (!first || first->status != 401) return first;
  auto reloaded = usable(load_session_cookie());
  if (!reloaded) return core::fail(core::AppError::auth_expired());
  auto second = send_once(build, *reloaded, bound);
  if (!second || second->status != 401) return second;
  return core::fail(core::AppError::auth_expired());
}

}  // namespace fennick::api
