// The interface's own origin, app://localhost/: the embedded assets with the
// content security policy sent as a response header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host/assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace fennick::host {

inline constexpr std::string_view kAppOrigin = "app://localhost";

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<AssetSource> assets,
                         std::string csp);

// The policy with `origin` added to media-src (the loopback media origin).
std::string policy_with_media_origin(std::string_view csp, std::string_view origin);

}  // namespace fennick::host
