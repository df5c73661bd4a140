// Local media for the interface: the `fnkmedia` scheme of window `main`, and
// the same handler on a loopback origin for <video> and <audio>, which
// WebKitGTK plays only from http, https and blob sources.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace fennick::host {

struct MediaRequest {
  std::string method;                         // "GET", "HEAD"
  std::string uri;                            // always in the fnkmedia://localhost/... form
  std::string path;                           // decoded path of that URI
  std::map<std::string, std::string> headers;  // names in lower case ("range")
  std::string webview;                        // label of the requesting web view
};

struct MediaResponse {
  int status = 404;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Range, Accept-Ranges ...
  std::string body;                                          // at most one range (8 MiB)
};

// Runs on the blocking pool, never on the UI thread.
using MediaHandler = std::function<MediaResponse(const MediaRequest&)>;

// Until the media server is wired in, every request is answered 404.
MediaResponse media_not_found(const MediaRequest& request);

inline constexpr const char* kMediaScheme = "fnkmedia";

// Registers `fnkmedia` on `context`; `label_of` names the requesting view.
void register_media_scheme(WebKitWebContext* context,
                           std::function<std::string(void*)> label_of,
                           std::shared_ptr<MediaHandler> handler);

// The loopback origin: http://127.0.0.1:{port}/{token}/{path} is answered like
// fnkmedia://localhost/{path}; anything without the per-run token gets 404.
class MediaServer {
 public:
  explicit MediaServer(std::shared_ptr<MediaHandler> handler);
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
