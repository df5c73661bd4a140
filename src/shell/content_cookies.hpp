// The content web view as the back-end client's source of the site's cookies.
#pragma once

#include <memory>

#include "api/site_cookies.hpp"
#include "lib/content_view.hpp"

namespace fennick::lib {

// Reads through `view`; a failed query yields none. Call it off the UI thread.
std::shared_ptr<api::SiteCookieSource> cookie_source(std::shared_ptr<ContentView> view);

}  // namespace fennick::lib
