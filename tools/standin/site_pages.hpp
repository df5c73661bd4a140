// The service's web site as the stand-in serves it under /site: a sign-in page
// that sets the site's session cookies (so the content view's sign-in works
// end to end) and an account page that reads them.
#pragma once

#include <string_view>

#include "standin/server.hpp"

namespace fennick::standin {

// Where the site lives on the stand-in: the program's site base is
// base_url() followed by this.
inline constexpr std::string_view kSitePrefix = "/site";

// GET and POST /site/login, GET /site/account, POST /site/logout.
void install_site_pages(Server& server);

}  // namespace fennick::standin
