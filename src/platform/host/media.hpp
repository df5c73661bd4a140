// Local media for the interface: the `fnkmedia` scheme of window `main`, and
// the same handler on a loopback origin for <video> and <audio>, which
// WebKitGTK plays only from http, https and blob sources.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/file.hpp"
#include "platform/http/loopback_server.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace fennick::host {

struct MediaRequest {
  std::string method;                         // "GET", "HEAD"
  std::string uri;                            // always in the fnkmedia://localhost/... form
  std::string path;                           // decoded path of that URI
  std::map<std::string, std::string> headers;  // names in lower case ("range")
  std::string webview;                        // label of the requesting web view
};

// Bytes [offset, offset + length) of an open file, streamed as they are
// read; a file that ends inside the range breaks the answer off.
struct MediaFileRange {
  std::shared_ptr<const fs::ReadFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct MediaResponse {
  int status = 404;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Range, Accept-Ranges ...
  std::string body;                                          // small bodies: error texts
  std::optional<MediaFileRange> range;                       // sent instead of `body`
};

// Runs on the blocking pool, never on the UI thread.
using MediaHandler = std::function<MediaResponse(const MediaRequest&)>;

// Until the media server is wired in, every request is answered 404.
MediaResponse media_not_found(const MediaRequest& request);

// The handler both roads (the scheme and the loopback origin) ask. It can be
// replaced at any time from any thread: the media server is built after
// start-up, and a request answers with whichever handler it found.
class MediaRoute {
 public:
  explicit MediaRoute(MediaHandler initial = media_not_found);
  void set(MediaHandler handler);
  MediaResponse operator()(const MediaRequest& request) const;

 private:
  std::atomic<std::shared_ptr<const MediaHandler>> handler_;
};

inline constexpr const char* kMediaScheme = "fnkmedia";

// Registers `fnkmedia` on `context`; `label_of` names the requesting view.
void register_media_scheme(WebKitWebContext* context,
                           std::function<std::string(void*)> label_of,
                           std::shared_ptr<const MediaRoute> route);

// How the loopback origin bounds its peers: any local program can connect,
// so connections are served by a fixed number of threads and each lives at
// most its lifetime, however slowly its peer sends or reads. The lifetime
// leaves an 8 MiB answer ample time; a player that stops reading asks for its
// next range again. The cap keeps idle peers to a few hundred descriptors
// (under the common limit of 1,024 even before the start raises it), far more
// than the page opens at once.
inline http::LoopbackServerOptions media_server_options() {
  return http::LoopbackServerOptions{
      .threads = 16, .connection_lifetime = std::chrono::seconds(30), .max_connections = 256};
}

// The loopback origin: http://127.0.0.1:{port}/{token}/{path} is answered like
// fnkmedia://localhost/{path}; anything without the per-run token gets 404.
class MediaServer {
 public:
  explicit MediaServer(std::shared_ptr<const MediaRoute> route,
                       http::LoopbackServerOptions options = media_server_options());
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  std::string origin() const;  // "http://127.0.0.1:41234", empty when it could not start
  std::string base() const;    // origin + "/" + token

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fennick::host
