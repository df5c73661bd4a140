#include "platform/host/media.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <httplib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "platform/host/app_scheme.hpp"
#include "platform/host/ui.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::host {

namespace {

MediaResponse failed(std::string_view why) {
  FNK_ERROR(log::kHost, "media request failed: {}", why);
  return MediaResponse{500, "text/plain", {}, "media request failed"};
}

MediaResponse run_handler(const std::shared_ptr<MediaHandler>& handler, const MediaRequest& request) {
  auto task = runtime::spawn_blocking([handler, request] { return (*handler)(request); });
  auto result = task.join();
  if (result) return std::move(*result);
  return failed(result.error().text);
}

std::string decoded_path(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path;
}

void finish(WebKitURISchemeRequest* request, const MediaResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  finish_scheme_request(request, response.status, bytes, response.content_type, response.headers);
  g_bytes_unref(bytes);
}

struct SchemeData {
  std::function<std::string(void*)> label_of;
  std::shared_ptr<MediaHandler> handler;
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<SchemeData*>(data);
  MediaRequest media;
  media.method = webkit_uri_scheme_request_get_http_method(request)
                     ? webkit_uri_scheme_request_get_http_method(request)
                     : "GET";
  media.uri = webkit_uri_scheme_request_get_uri(request);
  media.path = decoded_path(media.uri);
  if (auto* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      gchar* lower = g_ascii_strdown(name, -1);
      media.headers[lower] = value;
      g_free(lower);
    }
  }
  media.webview = scheme->label_of(webkit_uri_scheme_request_get_web_view(request));
  g_object_ref(request);
  runtime::spawn_blocking([request, handler = scheme->handler, media = std::move(media)] {
    MediaResponse response;
    try {
      response = (*handler)(media);
    } catch (const std::exception& e) {
      response = failed(e.what());
    }
    post([request, response = std::move(response)] {
      finish(request, response);
      g_object_unref(request);
    });
  });
}

std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

}  // namespace

MediaResponse media_not_found(const MediaRequest&) { return MediaResponse{404, "text/plain", {}, "not found"}; }

void register_media_scheme(WebKitWebContext* context, std::function<std::string(void*)> label_of,
                           std::shared_ptr<MediaHandler> handler) {
  webkit_web_context_register_uri_scheme(
      context, kMediaScheme, on_request, new SchemeData{std::move(label_of), std::move(handler)},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kMediaScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kMediaScheme);
}

struct MediaServer::Impl {
  std::shared_ptr<MediaHandler> handler;
  std::string token = random_token();
  httplib::Server server;
  std::thread thread;
  int port = -1;

  void answer(const httplib::Request& req, httplib::Response& res) {
    // The raw target keeps the request's own escapes, as the fnkmedia form has them.
    const std::string& target = req.target;
    std::string prefix = "/" + token + "/";
    bool ok = !token.empty() && target.size() >= prefix.size() &&
              CRYPTO_memcmp(target.data(), prefix.data(), prefix.size()) == 0;
    if (!ok) {
      res.status = 404;
      return;
    }
    MediaRequest media;
    media.method = req.method;
    media.uri = "fnkmedia://localhost/" + target.substr(prefix.size());
    media.path = decoded_path(media.uri);
    for (const auto& [name, value] : req.headers) {
      media.headers[text::to_lower_ascii(name)] = value;
    }
    media.webview = "main";
    MediaResponse response = run_handler(handler, media);
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    res.set_content(std::move(response.body), response.content_type);
  }
};

MediaServer::MediaServer(std::shared_ptr<MediaHandler> handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  auto route = [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); };
  impl_->server.Get(".*", route);
  // One request a connection: an idle kept-alive connection of the web view
  // would otherwise hold a worker until its read time-out.
  impl_->server.set_keep_alive_max_count(1);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) {
    FNK_ERROR(log::kHost, "the loopback media origin could not start");
    return;
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

MediaServer::~MediaServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string MediaServer::origin() const {
  return impl_->port > 0 ? "http://127.0.0.1:" + std::to_string(impl_->port) : std::string();
}

std::string MediaServer::base() const { return origin().empty() ? "" : origin() + "/" + impl_->token; }

}  // namespace fennick::host
