// The one client of the service's API: the base URL, the shared HTTP client,
// the session's tokens, the single-flight refresh and the authorised calls.
// Every later module talks to the service through it and never meets libcurl.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "api/fifo_lock.hpp"
#include "api/requests.hpp"
#include "api/session_claims.hpp"
#include "api/site_cookies.hpp"
#include "api/typed_reads.hpp"
#include "platform/credentials/store.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/sync.hpp"

namespace fennick::api {

inline constexpr std::chrono::seconds CONNECT_TIMEOUT{15};
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{120};
inline constexpr std::chrono::seconds REFRESH_BACKOFF{15};
inline constexpr std::chrono::seconds STALL_TICK{15};
inline constexpr std::chrono::seconds STALL_LIMIT_SENDING{60};
inline constexpr std::chrono::seconds STALL_LIMIT_WAITING{300};

inline constexpr std::string_view DEFAULT_API_BASE = "https://api.fennick.app/v1";
// The service's web site, whose cookies carry the site session; the content
// view shows its pages. FENNICK_SITE_BASE points the program at another one.
inline constexpr std::string_view SITE_BASE = "https://fennick.app";
inline constexpr std::string_view SESSION_COOKIE = "fennick.session";
inline constexpr std::string_view REFRESH_COOKIE = "fennick.refresh";
// The credential store entry that keeps the refresh token across restarts.
inline constexpr std::string_view CREDENTIAL_SERVICE = "com.fennickapp.desktop";
inline constexpr std::string_view CREDENTIAL_USER = "google_desktop_refresh";

// Every time constant of the client, with its default; tests shorten them.
struct Timings {
  std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
  std::chrono::milliseconds request_timeout = REQUEST_TIMEOUT;  // each send to the service
  std::chrono::milliseconds refresh_backoff = REFRESH_BACKOFF;  // after a failed refresh
  std::chrono::milliseconds stall_tick = STALL_TICK;
  std::chrono::milliseconds stall_limit_sending = STALL_LIMIT_SENDING;
  std::chrono::milliseconds stall_limit_waiting = STALL_LIMIT_WAITING;
};

// Bytes of a transfer handed over so far, of the total.
using SendProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

struct ApiOptions {
  std::string base_url;  // no trailing "/"; see api_base_url()
  std::shared_ptr<credentials::Store> credentials;
  Timings timings;
  std::string site_base = std::string(SITE_BASE);  // no trailing "/"; see site_base_url()
  std::shared_ptr<runtime::Clock> clock;  // token expiry; default: the system clock
  runtime::SteadyClockPtr steady_clock;   // the refresh back-off; default: the real one
};

// FENNICK_API_BASE when set and valid UTF-8 (untrimmed, empty allowed), else
// DEFAULT_API_BASE; every trailing "/" removed.
std::string api_base_url();

// FENNICK_SITE_BASE read the same way, else SITE_BASE.
std::string site_base_url();

// Refuse a base that would send passwords and tokens (or the site's session
// cookie) in the clear: plain http is allowed only for a loopback host. A
// text that is no URL passes here and fails every request later.
core::Result<void> check_api_base(std::string_view base);
core::Result<void> check_site_base(std::string_view base);

class ApiClient;

// The client of the running program: api_base_url(), the Secret Service
// entry, default timings. Fails (to end the start) when the base is refused
// or the HTTP client cannot be built.
core::Result<std::shared_ptr<ApiClient>> new_api_client();

class ApiClient {
 public:
  // Checks the base, builds the HTTP client with the default headers
  // (x-client, User-Agent) and loads the stored refresh token.
  static core::Result<std::shared_ptr<ApiClient>> create(ApiOptions options);

  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  const std::string& base_url() const { return base_url_; }
  // The service's web site: the content view's pages and the site's cookies.
  const std::string& site_base() const { return site_base_; }
  // The process's HTTP client; also for presigned transfers and downloads,
  // which carry the default headers but never a bearer.
  const http::Client& http() const { return http_; }
  const Timings& timings() const { return timings_; }
  // base_url() followed by `path` ("/events/my"), unchanged.
  std::string url(std::string_view path) const { return base_url_ + std::string(path); }

  // --- the content web view's cookies -------------------------------------

  // The source of the site's cookies; until it is set, cookie reads give none.
  void set_content_view(std::shared_ptr<SiteCookieSource> source);
  // The value of the first site cookie of exactly that name, or none.
  std::optional<std::string> read_site_cookie(std::string_view name) const;

  // --- the credential store entry -----------------------------------------

  // The stored token; none when there is none, it cannot be read, or it is blank.
  std::optional<std::string> keyring_load_refresh_token() const;
  core::Result<void> keyring_save_refresh_token(std::string_view token) const;    // Keychain on failure
  core::Result<void> keyring_delete_refresh_token() const;                        // missing counts as deleted

  // --- the session --------------------------------------------------------

  std::optional<std::string> access_token() const;
  std::optional<std::string> refresh_token() const;
  std::optional<std::string> cached_cookie_token() const;

  // Reads the session cookie afresh and caches it (also none).
  std::optional<std::string> load_session_cookie();
  // The cached site-cookie token, else load_session_cookie().
  std::optional<std::string> session_cookie_token();
  void clear_cookie_token();
  // With no refresh token held, a non-blank refresh cookie (trimmed) becomes
  // the refresh token and is saved; a failed save is ignored.
  void adopt_refresh_cookie();
  // After a sign-in: the access token, and a refresh token that is not blank
  // (kept and saved untrimmed; a failed save is ignored).
  void store_session_tokens(std::string access_token, std::optional<std::string> refresh_token);
  // Both tokens gone and the stored entry deleted; the cookie cache stays.
  void clear_session();
  // Ends the session only while `refused` is still the held refresh token.
  void forget_session_if_current(std::string_view refused);
  // The claims of the access token when one is held (none when it does not
  // decode), else of the cached cookie token; never reads the cookie afresh.
  std::optional<SessionClaims> current_session_claims() const;
  // Whose session the held token is (the access token, else the cached
  // cookie token), expired or not; none without a readable token.
  std::optional<std::string> session_user_id() const;

  // --- token refresh ------------------------------------------------------

  // A new access token from POST /auth/attendee/refresh. One refresh at a
  // time, waiters served in arrival order; a caller whose `stale` token was
  // replaced meanwhile gets the current one without a request. AuthExpired
  // within the back-off, without a refresh token, on 401/403 (the refused
  // refresh token forgotten), and when the service hands out a blank access
  // token; Http on a transport or decoding failure and Backend(status,
  // "refresh unavailable") on any other status, both starting the back-off.
  core::Result<std::string> refresh_access_token(std::optional<std::string> stale, const CallBound& bound = {});
  void start_refresh_backoff();

  // --- authorised calls ---------------------------------------------------

  // Sends what `build` makes with the access token (else the site-cookie
  // token) and REQUEST_TIMEOUT, and returns the answer unread for every
  // status but 401. On 401: one renewal (refresh, or a fresh cookie read) and
  // one resend; a second 401 is AuthExpired, and after a refresh also clears
  // the session. No token at all: AuthExpired, nothing sent. A transport
  // failure: Http.
  core::Result<http::Response> send_authorized(const RequestBuilder& build, const CallBound& bound = {});

  // The generic JSON call: the request goes along send_authorized (its path
  // appended to the base unchanged: ids in it must be encoded already, see
  // api_path) and the answer is read by the request's answer mode.
  core::Result<Json> send_json(const ServiceRequest& request);

  // --- typed reads --------------------------------------------------------

  // GET /photographers/me; none (no error) on 403 and 404.
  core::Result<std::optional<PhotographerProfile>> fetch_photographer_profile();
  // GET /events/my as summaries, in the service's order.
  core::Result<std::vector<EventSummary>> fetch_my_events();

  // --- uploads ------------------------------------------------------------


 private:
  template <class T>
  class Slot {
   public:
    T get() const {
      std::shared_lock lock(mutex_);
      return value_;
    }
    void set(T value) {
      std::unique_lock lock(mutex_);
      value_ = std::move(value);
    }
    template <class F>
    auto update(F&& f) {
      std::unique_lock lock(mutex_);
      return f(value_);
    }

   private:
    mutable std::shared_mutex mutex_;
    T value_{};
  };

  ApiClient(ApiOptions options, http::Client http);

  // One send of what `build` makes with `token`, under REQUEST_TIMEOUT and `bound`.
  core::Result<http::Response> send_once(const RequestBuilder& build, const std::string& token,
                                   const CallBound& bound) const;
  core::Result<http::Response> send_with_cookie(const RequestBuilder& build, const CallBound& bound);
  core::Result<std::string> request_refresh(const std::string& refresh, const CallBound& bound);

  const std::string base_url_;
  const http::Client http_;
  const Timings timings_;
  const std::string site_base_;
  const std::shared_ptr<credentials::Store> credentials_;
  const std::shared_ptr<runtime::Clock> clock_;
  const runtime::SteadyClockPtr steady_clock_;

  mutable std::shared_mutex content_view_mutex_;
  std::shared_ptr<SiteCookieSource> content_view_;
  Slot<std::optional<std::string>> cookie_token_;
  Slot<std::optional<std::string>> access_token_;
  Slot<std::optional<std::string>> refresh_token_;
  FifoLock refresh_lock_;
  Slot<std::optional<std::chrono::steady_clock::time_point>> refresh_backoff_until_;
};

}  // namespace fennick::api
