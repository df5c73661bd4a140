/*
 * Answers the page's media requests over two roads, a custom URI scheme inside WebKit and a
 * loopback HTTP server, which share one MediaRoute whose handler can be swapped while they run.
 * on_request gathers a scheme request on the UI thread, runs the handler on a worker and posts the
 * answer back to finish. MediaServer::Impl::answer checks the token in the path, rewrites the
 * address into the scheme's form and waits for the same handler. Either road sends a body held in
 * memory or a file range read bit by bit as the receiver takes it.
 */
#include "platform/host/media.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <httplib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/host/app_scheme.hpp"
#include "platform/host/ui.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "platform/text/encoding.hpp"

// A file range as a GInputStream for WebKit, which reads a response stream to
// its end whatever length it was told: this one ends with the range. GLib
// runs its reads on a worker thread.
struct RangeState {
  fennick::host::MediaFileRange range;
  // Bytes handed out so far. Reads are capped at what is left, so this does not pass range.length
  // and the subtraction in range_stream_read cannot wrap.
  std::uint64_t done = 0;
};

// GObject allocates this as raw memory and runs no C++ constructors, so the members that need them
// live behind the pointer. parent must stay first for the casts between the two types to hold.
struct FnkRangeStream {
  GInputStream parent;
  RangeState* state;
};

struct FnkRangeStreamClass {
  GInputStreamClass parent_class;
};

namespace {

G_DEFINE_TYPE(FnkRangeStream, fnk_range_stream, G_TYPE_INPUT_STREAM)

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  RangeState& state = *reinterpret_cast<FnkRangeStream*>(stream)->state;
  // With a length of 1000 and 900 done, a read asking for 4096 bytes gets at most 100, taken from
  // range.offset + 900; the next call returns 0, which GIO takes as the end.
  const std::uint64_t left = state.range.length - state.done;
  if (left == 0) return 0;
  std::span<char> into(static_cast<char*>(buffer), static_cast<std::size_t>(std::min<std::uint64_t>(count, left)));
  auto got = state.range.file->read_at(into, state.range.offset + state.done);
  // No bytes while some are still due means that the file ended early. Returning 0 would pass for
  // a normal end, so it is reported as an error; having no errno, it gets the general failure
  // code.
  if (!got || *got == 0) {
    const int code = got ? 0 : got.error().code;
    g_set_error_literal(error, G_IO_ERROR, code ? g_io_error_from_errno(code) : G_IO_ERROR_FAILED,
                        got ? std::string(fennick::fs::kEarlyEof).c_str() : got.error().text.c_str());
    return -1;
  }
  state.done += *got;
  return static_cast<gssize>(*got);
}

// deleting the state also releases its share of the file. The parent's finalize must come last, as
// it frees the object itself.
void range_stream_finalize(GObject* object) {
  delete reinterpret_cast<FnkRangeStream*>(object)->state;
  G_OBJECT_CLASS(fnk_range_stream_parent_class)->finalize(object);
}

void fnk_range_stream_class_init(FnkRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
}

// A stream finalized before range_stream_new has set its state then deletes a null pointer, which
// does nothing.
void fnk_range_stream_init(FnkRangeStream* stream) { stream->state = nullptr; }

GInputStream* range_stream_new(fennick::host::MediaFileRange range) {
  auto* stream = static_cast<FnkRangeStream*>(g_object_new(fnk_range_stream_get_type(), nullptr));
  stream->state = new RangeState{std::move(range)};
  return G_INPUT_STREAM(stream);
}

}  // namespace

namespace fennick::host {

namespace {

// Pieces a file range is handed to the loopback connection in.
constexpr std::size_t kLoopbackPiece = 256 * 1024;

// The reason goes to the log; the page gets a fixed text.
MediaResponse failed(std::string_view why) {
  FNK_ERROR(log::kHost, "media request failed: {}", why);
  return MediaResponse{500, "text/plain", {}, "media request failed"};
}

// Blocks the calling connection until the pool has run the handler. An error from join becomes a
// 500 answer.
MediaResponse run_handler(const std::shared_ptr<const MediaRoute>& route, const MediaRequest& request) {
  auto task = runtime::spawn_blocking([route, request] { return (*route)(request); });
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

// Runs on the UI thread. A range with a file takes precedence over the body. The body is copied
// into the GBytes because the response is gone once the posted call ends.
void finish(WebKitURISchemeRequest* request, const MediaResponse& response) {
  if (response.range && response.range->file) {
    GInputStream* stream = range_stream_new(*response.range);
    finish_scheme_request_with_stream(request, response.status, stream,
                                      static_cast<std::int64_t>(response.range->length), response.content_type,
                                      response.headers);
    g_object_unref(stream);
    return;
  }
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  finish_scheme_request(request, response.status, bytes, response.content_type, response.headers);
  g_bytes_unref(bytes);
}

struct SchemeData {
  std::function<std::string(void*)> label_of;
  std::shared_ptr<const MediaRoute> route;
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
      // Lower-cased names let the handler look headers up in one spelling. When a name repeats,
      // the last value stays.
      gchar* lower = g_ascii_strdown(name, -1);
      media.headers[lower] = value;
      g_free(lower);
    }
  }
  media.webview = scheme->label_of(webkit_uri_scheme_request_get_web_view(request));
  // Keeps the request alive across the worker and back; the reference is dropped after finish has
  // answered.
  g_object_ref(request);
  // The worker takes its own share of the route and not the SchemeData, which is deleted when
  // WebKit lets the registration go.
  runtime::spawn_blocking([request, route = scheme->route, media = std::move(media)] {
    MediaResponse response;
    // Without the catch a throwing handler would skip the post below, leaving the request
    // unanswered and its reference held.
    try {
      response = (*route)(media);
    } catch (const std::exception& e) {
      response = failed(e.what());
    }
    post([request, response = std::move(response)] {
      finish(request, response);
      g_object_unref(request);
    });
  });
}

// 24 random bytes become 48 hex digits, high half first, so 0xa7 gives "a7". If the generator
// fails the token is empty, and answer then refuses every request.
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

MediaRoute::MediaRoute(MediaHandler initial) : handler_(std::make_shared<const MediaHandler>(std::move(initial))) {}

// The whole handler is replaced in one store, so a request sees either the old one or the new one.
void MediaRoute::set(MediaHandler handler) { handler_.store(std::make_shared<const MediaHandler>(std::move(handler))); }

MediaResponse MediaRoute::operator()(const MediaRequest& request) const {
  // The handler found stays alive for this request even when replaced meanwhile.
  std::shared_ptr<const MediaHandler> handler = handler_.load();
  return (*handler)(request);
}

void register_media_scheme(WebKitWebContext* context, std::function<std::string(void*)> label_of,
                           std::shared_ptr<const MediaRoute> route) {
  // WebKit owns the SchemeData from here on and deletes it through the last argument.
  webkit_web_context_register_uri_scheme(
      context, kMediaScheme, on_request, new SchemeData{std::move(label_of), std::move(route)},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  // The app's page needs both marks: the first keeps media from being treated as mixed content in
  // a secure page, the second lets scripts fetch it across origins.
  webkit_security_manager_register_uri_scheme_as_secure(security, kMediaScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kMediaScheme);
}

// Lives on the heap so that the server's callback can hold a plain pointer to it. server is
// declared last and is therefore destroyed before the route and token it uses.
struct MediaServer::Impl {
  std::shared_ptr<const MediaRoute> route;
  std::string token = random_token();
  std::unique_ptr<http::LoopbackServer> server;

  void answer(const httplib::Request& req, httplib::Response& res) {
    // The raw target keeps the request's own escapes, as the fnkmedia form has them.
    const std::string& target = req.target;
    std::string prefix = "/" + token + "/";
    // The length is checked first so that the comparison stays inside the target. CRYPTO_memcmp
    // takes the same time wherever the bytes differ, so the timing does not show how much of the
    // token matched.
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
    // An HTTP request names no web view. The address with the token is given to window main's
    // page, so the request counts as coming from there.
    media.webview = "main";
    MediaResponse response = run_handler(route, media);
    // The handler has answered the Range header already: httplib would cut
    // its own range out of that answer again (bytes=100- sent from byte 200).
    // The request object is the server's own, not a constant.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    if (response.range && response.range->file) {
      stream_range(std::move(*response.range), response.content_type, res);
      return;
    }
    res.set_content(std::move(response.body), response.content_type);
  }

  // Read piece by piece as the connection takes it; a file that ends inside
  // the range breaks the answer off.
  static void stream_range(MediaFileRange range, const std::string& type, httplib::Response& res) {
    const auto length = static_cast<std::size_t>(range.length);
    // httplib calls this after answer has returned, so the lambda owns the range and keeps its
    // file open. It is called until the length is sent: 600 KiB goes out as 256, 256 and 88 when
    // the reads come back full. A shorter read is fine, since only the bytes got are written and
    // offset moves on by that much.
    res.set_content_provider(length, type, [range = std::move(range)](std::size_t offset, std::size_t wanted,
                                                                      httplib::DataSink& sink) {
      std::string piece(std::min(wanted, kLoopbackPiece), '\0');
      auto got = range.file->read_at(piece, range.offset + offset);
      if (!got || *got == 0) return false;
      return sink.write(piece.data(), *got);
    });
  }
};

MediaServer::MediaServer(std::shared_ptr<const MediaRoute> route, http::LoopbackServerOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->route = std::move(route);
  auto bound = http::LoopbackServer::bind(options);
  // A failed bind leaves server null and the object usable: origin and base are then empty, and
  // the custom scheme still works.
  if (!bound) {
    FNK_ERROR(log::kHost, "the loopback media origin could not start: {}", bound.error());
    return;
  }
  impl_->server = std::move(*bound);
  impl_->server->routes().Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->answer(req, res);
  });
  // Started after the route is registered, so the first connection already finds it.
  impl_->server->start();
}

// Stopping ends the open connections too, so no answer outlives the route.
MediaServer::~MediaServer() {
  if (impl_->server) impl_->server->stop();
}

std::string MediaServer::origin() const {
  return impl_->server ? "http://127.0.0.1:" + std::to_string(impl_->server->port()) : std::string();
}

// The page appends "/" and the file's part, which yields the "/token/" prefix that answer checks.
std::string MediaServer::base() const { return origin().empty() ? "" : origin() + "/" + impl_->token; }

}  // namespace fennick::host
