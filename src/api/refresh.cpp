// The token refresh: one at a time, waiters in arrival order, a back-off
// after a failure so a broken service is asked at most once per period.
#include "api/api_client.hpp"

#include <chrono>

#include "api/records.hpp"
#include "api/responses.hpp"
#include "platform/text/ids.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::api {
namespace {

class Held {
 public:
  explicit Held(FifoLock& lock) : lock_(lock) {}
  ~Held() { lock_.unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  FifoLock& lock_;
};

}  // namespace

void ApiClient::start_refresh_backoff() { refresh_backoff_until_.set(steady_clock_->now() + timings_.refresh_backoff); }

core::Result<std::string> ApiClient::refresh_access_token(std::optional<std::string> stale, const CallBound& bound) {
  std::function<bool()> give_up;
  if (bound.cancel || bound.deadline) give_up = [&] { return bound.ended(); };
  if (!refresh_lock_.lock(give_up)) return core::fail(core::AppError::http(bound.error()));
  Held held(refresh_lock_);
  if (bound.ended()) return core::fail(core::AppError::http(bound.error()));

  if (stale) {
    auto current = access_token_.get();
    if (current && *current != *stale) return *current;
  }
  auto until = refresh_backoff_until_.get();
  if (until && steady_clock_->now() < *until) return core::fail(core::AppError::auth_expired());
  auto refresh = refresh_token_.get();
  if (!refresh) return core::fail(core::AppError::auth_expired());
  return request_refresh(*refresh, bound);
}

core::Result<std::string> ApiClient::request_refresh(const std::string& refresh, const CallBound& bound) {
  http::Request request("POST", url("/auth/attendee/refresh"));
  with_json_body(request, Json{{"refresh_token", refresh}});
  bound.apply(request, timings_.request_timeout);
  // When the caller's deadline is what limits this send, a time-out is the
  // caller giving up (the transfer may end a hair before the deadline itself).
  const bool deadline_limits =
      bound.deadline && *bound.deadline - runtime::steady_clock()->now() < timings_.request_timeout;
  auto answer = http_.send(std::move(request));
  if (!answer) {
    // A call abandoned by its caller says nothing about the service.
    const bool abandoned = bound.ended() || (deadline_limits && answer.error().is_timeout());
    if (!abandoned) start_refresh_backoff();
    return core::fail(core::AppError::http(std::move(answer.error())));
  }
  const std::uint16_t status = answer->status;
  if (status == 401 || status == 403) {
    forget_session_if_current(refresh);
    return core::fail(core::AppError::auth_expired());
  }
  if (!answer->is_success()) {
    start_refresh_backoff();
    return core::fail(core::AppError::backend(status, "refresh unavailable"));
  }
  auto renewed = decode_body<RefreshResp>(*answer);
  if (!renewed) {
    if (!bound.ended()) start_refresh_backoff();
    return core::fail(std::move(renewed.error()));
  }
  refresh_backoff_until_.set(std::nullopt);
  // A blank access token is no session: storing it would send "Bearer ".
  if (text::is_blank(renewed->access_token)) {
    forget_session_if_current(refresh);
    return core::fail(core::AppError::auth_expired());
  }
  access_token_.set(renewed->access_token);
  if (renewed->refresh_token && !text::is_blank(*renewed->refresh_token)) {
    refresh_token_.set(*renewed->refresh_token);
    (void)keyring_save_refresh_token(*renewed->refresh_token);
  }
  return std::move(renewed->access_token);
}

}  // namespace fennick::api
