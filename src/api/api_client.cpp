/*
 * Sets up the API client and connects it to its surroundings. The base addresses come from the
 * environment or from built-in defaults, and create() checks both before it builds the HTTP
 * client, then fills the refresh token from the credential store last. Cookie reads go to a
 * replaceable source under its own shared mutex. Store calls turn a failed read into an absent
 * token, but report a failed save or delete as a Keychain error.
 */
#include "api/api_client.hpp"

#include <cstdlib>

#include "platform/http/url.hpp"
#include "platform/text/ids.hpp"

namespace fennick::api {
namespace {

http::ClientOptions client_options(const Timings& timings, std::string_view base) {
  http::ClientOptions options;
  // Storage URLs come from the service: in plain http only from a service
  // that is itself on this machine (the stand-in).
  auto parts = http::parse_url(base);
  options.plain_http_to_loopback = parts && parts->scheme == "http" && http::is_loopback_host(parts->host);
  options.default_headers = {
      {"x-client", "fennick-app-desktop/" FENNICK_VERSION, false},
      {"User-Agent", "fennick-desktop/" FENNICK_VERSION, false},
  };
  options.connect_timeout = timings.connect_timeout;
  return options;
}

// A base URL from the environment variable `name` when it is set and valid
// UTF-8, else `fallback`; every trailing "/" removed.
std::string base_from_env(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  // The null test has to come first, because getenv returns null for an unset variable and a
  // string cannot be built from null. The text is copied, so later changes to the environment do
  // not reach it.
  std::string base = value && text::is_valid_utf8(value) ? std::string(value) : std::string(fallback);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

core::Result<void> check_base(std::string_view setting, std::string_view base) {
  auto parts = http::parse_url(base);
  // Only a base that parses, uses plain http and names another machine is refused; everything else
  // falls through to success.
  if (parts && parts->scheme == "http" && !http::is_loopback_host(parts->host)) {
    return core::fail(core::AppError::msg(std::string(setting) + " " + http::redact_url(base) +
                                          " is refused: plain http is allowed only for a loopback host "
                                          "(localhost, 127.0.0.1, ::1); use https"));
  }
  return {};
}

}  // namespace

std::string api_base_url() { return base_from_env("FENNICK_API_BASE", DEFAULT_API_BASE); }

std::string site_base_url() { return base_from_env("FENNICK_SITE_BASE", SITE_BASE); }

core::Result<void> check_api_base(std::string_view base) { return check_base("FENNICK_API_BASE", base); }

core::Result<void> check_site_base(std::string_view base) { return check_base("FENNICK_SITE_BASE", base); }

core::Result<std::shared_ptr<ApiClient>> new_api_client() {
  ApiOptions options;
  options.base_url = api_base_url();
  options.site_base = site_base_url();
  // Every keyring call runs off the caller's thread and is bounded: a missing
  // session bus or a prompting keyring must not hang a command or the start.
  options.credentials = credentials::bounded_store(
      credentials::secret_service_store(std::string(CREDENTIAL_SERVICE), std::string(CREDENTIAL_USER)),
      credentials::kStoreBound);
  return ApiClient::create(std::move(options));
}

core::Result<std::shared_ptr<ApiClient>> ApiClient::create(ApiOptions options) {
  if (auto checked = check_api_base(options.base_url); !checked) return core::fail(std::move(checked.error()));
  if (auto checked = check_site_base(options.site_base); !checked) return core::fail(std::move(checked.error()));
  // The keyring methods dereference the store without a test, so a null one has to be stopped
  // here.
  if (!options.credentials) return core::fail(core::AppError::msg("the back-end client needs a credential store"));
  // Reads timings and base_url out of options, so it must stay ahead of the line that moves
  // options into the constructor.
  auto http = http::Client::create(client_options(options.timings, options.base_url));
  if (!http) return core::fail(core::AppError::msg("building the HTTP client failed: " + http.error().message));
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<ApiClient> client(new ApiClient(std::move(options), std::move(*http)));
  // Set before the pointer is returned, so no caller can see the client without its stored token.
  // A failed load leaves the slot empty and does not fail create().
  client->refresh_token_.set(client->keyring_load_refresh_token());
  return client;
}

// Each initializer moves a different member out of options, so no move disturbs another. A null
// clock is replaced here, which lets the clock members be used without a test.
ApiClient::ApiClient(ApiOptions options, http::Client http)
    : base_url_(std::move(options.base_url)),
      http_(std::move(http)),
      timings_(options.timings),
      site_base_(std::move(options.site_base)),
      credentials_(std::move(options.credentials)),
      clock_(options.clock ? std::move(options.clock) : runtime::system_clock()),
      steady_clock_(options.steady_clock ? std::move(options.steady_clock) : runtime::steady_clock()) {}

void ApiClient::set_content_view(std::shared_ptr<SiteCookieSource> source) {
  // Waits until running cookie reads have finished. A source that called this from inside
  // cookies_for would therefore block on itself. A null source is accepted and makes reads give
  // none again.
  std::unique_lock lock(content_view_mutex_);
  content_view_ = std::move(source);
}

std::optional<std::string> ApiClient::read_site_cookie(std::string_view name) const {
  // Held while the view answers, so the view cannot be swapped mid-query.
  std::shared_lock lock(content_view_mutex_);
  if (!content_view_) return std::nullopt;
  auto cookies = content_view_->cookies_for(site_base_);
  if (!cookies) return std::nullopt;
  for (const auto& cookie : *cookies) {
    // The name must match exactly, case included, and with two cookies of that name the first one
    // in the source's order wins.
    if (cookie.name == name) return cookie.value;
  }
  return std::nullopt;
}

std::optional<std::string> ApiClient::keyring_load_refresh_token() const {
  auto loaded = credentials_->load();
  // A failed load, an empty entry and a blank token all end as none. The order of the tests
  // matters, since each one guards the dereference in the next.
  if (!loaded || !*loaded || text::is_blank(**loaded)) return std::nullopt;
  return std::move(**loaded);
}

core::Result<void> ApiClient::keyring_save_refresh_token(std::string_view token) const {
  // Only the message of the store's error survives; the kind becomes Keychain, so callers have one
  // kind to test for.
  if (auto saved = credentials_->save(token); !saved) return core::fail(core::AppError::keychain(saved.error().message));
  return {};
}

core::Result<void> ApiClient::keyring_delete_refresh_token() const {
  if (auto removed = credentials_->remove(); !removed) {
    return core::fail(core::AppError::keychain(removed.error().message));
  }
  return {};
}

}  // namespace fennick::api
