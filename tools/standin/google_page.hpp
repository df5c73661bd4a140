// A stand-in of Google's sign-in page for installed applications, served on
// the stand-in's own loopback address, so the demo and the window flows sign
// in with Google without contacting a public address.
#pragma once

#include <string_view>

#include "standin/auth_routes.hpp"
#include "standin/server.hpp"

namespace fennick::standin {

// The program's authorisation endpoint is base_url() followed by this.
inline constexpr std::string_view kGoogleAuthorizePath = "/google/o/oauth2/v2/auth";

// GET kGoogleAuthorizePath: the browser is sent straight back to the loopback
// redirect of the request with a code for its PKCE challenge and its state,
// signed in as `user`; the code exchange endpoint accepts that code once. A
// request that is not a loopback PKCE code request gets a 400 page.
void install_google_page(Server& server, AuthUser user);

}  // namespace fennick::standin
