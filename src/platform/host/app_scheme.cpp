/*
 * Answers page requests for the "app" scheme from memory and builds the content security policy
 * sent with the answers. Registration hands WebKit a heap-held pair of asset source and policy,
 * which each request gets back as its user data. A request is tried as a shelved answer, then as
 * an asset, and ends as a 404; all three go through the same finishing helpers. The policy
 * functions only turn one string into another, so their result has to be ready before
 * registration, which stores the policy for good.
 */
#include "platform/host/app_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/host/bridge.hpp"
#include "platform/http/url.hpp"

namespace fennick::host {

namespace {

// Owned by the scheme registration and freed by its destroy callback, so requests may borrow it
// through a plain pointer.
struct Served {
  std::shared_ptr<AssetSource> assets;
  std::string csp;
};

void respond(WebKitURISchemeRequest* request, int status, GBytes* bytes, const std::string& mime,
             const std::string& csp) {
  finish_scheme_request(request, status, bytes, mime, {{"Content-Security-Policy", csp}});
}

// Shelved answers come before assets, so one hides an asset of the same path. Each branch finishes
// the request exactly once and returns.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* served = static_cast<Served*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (auto answer = take_shelved_answer(path)) {
    // The text goes out where it lies; the bytes object frees it when done.
    auto* owned = new std::string(std::move(*answer));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    respond(request, 200, bytes, "application/json", served->csp);
    // Drops only this function's reference: the response's stream holds its own, so the text lives
    // until WebKit has read it.
    g_bytes_unref(bytes);
    return;
  }
  if (auto asset = served->assets->find(path)) {
    respond(request, 200, asset->bytes.get(), asset->mime, served->csp);
    return;
  }
  // Static bytes are neither copied nor freed; 9 is the length without the terminating zero.
  GBytes* empty = g_bytes_new_static("not found", 9);
  respond(request, 404, empty, "text/plain", served->csp);
  g_bytes_unref(empty);
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status, GBytes* body,
                           const std::string& mime,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  finish_scheme_request_with_stream(request, status, stream, static_cast<std::int64_t>(g_bytes_get_size(body)), mime,
                                    headers);
  g_object_unref(stream);
}

// `length` may be -1 when the size is not known. The caller keeps its own reference to `stream`
// and must release it.
void finish_scheme_request_with_stream(WebKitURISchemeRequest* request, int status, GInputStream* stream,
                                       std::int64_t length, const std::string& mime,
                                       const std::vector<std::pair<std::string, std::string>>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  // The response takes ownership of the headers here, so they are not freed below.
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  // After the headers: they would otherwise replace it, and style sheets
  // without their type are refused.
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<AssetSource> assets,
                         std::string csp) {
  webkit_web_context_register_uri_scheme(
      context, "app", on_request, new Served{std::move(assets), std::move(csp)},
      [](gpointer data) { delete static_cast<Served*>(data); });
  // Secure keeps the pages from counting as insecure content; CORS enabled lets cross-origin
  // requests be made to the scheme.
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

namespace {

// `origin` appended to the sources of `directive`, or a new directive of it.
std::string with_source(std::string_view csp, std::string_view directive, std::string_view origin) {
  std::string policy(csp);
  if (origin.empty()) return policy;
  auto at = policy.find(directive);
  if (at == std::string::npos) return policy + "; " + std::string(directive) + " " + std::string(origin);
  // The origin goes in before the directive's ";", or at the end for the last one: "img-src
  // 'self'; media-src 'self'" with img-src and X becomes "img-src 'self' X; media-src 'self'".
  auto end = policy.find(';', at);
  if (end == std::string::npos) end = policy.size();
  policy.insert(end, " " + std::string(origin));
  return policy;
}

// "http://host[:port]" of a plain-http loopback base, else empty.
std::string loopback_http_origin(std::string_view base) {
  constexpr std::string_view kScheme = "http://";
  if (base.substr(0, kScheme.size()) != kScheme) return {};
  auto authority = base.substr(kScheme.size());
  // Cuts path, query and fragment: "localhost:8080/v1" leaves "localhost:8080", so the port stays
  // as written in the base.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User info has no place in an origin; such a base gets nothing added.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  auto parts = http::parse_url(base);
  if (!parts || parts->scheme != "http" || !http::is_loopback_host(parts->host)) return {};
  return std::string(kScheme) + std::string(authority);
}

}  // namespace

std::string policy_with_media_origin(std::string_view csp, std::string_view origin) {
  return with_source(csp, "media-src", origin);
}

// An https or non-loopback base gives the policy back unchanged; otherwise images and media both
// gain the origin, and no other directive is touched.
std::string policy_for_api_base(std::string_view csp, std::string_view api_base) {
  auto origin = loopback_http_origin(api_base);
  if (origin.empty()) return std::string(csp);
  return with_source(with_source(csp, "img-src", origin), "media-src", origin);
}

}  // namespace fennick::host
