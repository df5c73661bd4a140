// The interface's own origin, app://localhost/: the embedded assets with the
// content security policy sent as a response header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GBytes GBytes;
typedef struct _GInputStream GInputStream;

namespace fennick::host {

inline constexpr std::string_view kAppOrigin = "app://localhost";

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<AssetSource> assets,
                         std::string csp);

// Answers a custom-scheme request with `body` (referenced, not taken).
void finish_scheme_request(WebKitURISchemeRequest* request, int status, GBytes* body,
                           const std::string& mime,
                           const std::vector<std::pair<std::string, std::string>>& headers);

// The same with a body of `length` bytes read from `body` (referenced, not
// taken) as WebKit wants them; the stream must end after `length` bytes.
void finish_scheme_request_with_stream(WebKitURISchemeRequest* request, int status, GInputStream* body,
                                       std::int64_t length, const std::string& mime,
                                       const std::vector<std::pair<std::string, std::string>>& headers);

// The policy with `origin` added to media-src (the loopback media origin).
std::string policy_with_media_origin(std::string_view csp, std::string_view origin);

// The policy with the service's origin added to img-src and media-src when,
// and only when, the API base is plain http on a loopback host (the stand-in):
// the built-in policy admits images and media over https only. Any other base
// leaves the policy word for word.
std::string policy_for_api_base(std::string_view csp, std::string_view api_base);

}  // namespace fennick::host
