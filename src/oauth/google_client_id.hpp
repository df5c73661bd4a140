// The OAuth client id under which Google knows the program (public, not a secret).
#pragma once

#include <optional>
#include <string>

namespace fennick::oauth {

// FENNICK_GOOGLE_DESKTOP_CLIENT_ID trimmed when it holds something, else the
// built-in id. Read afresh at every call.
std::optional<std::string> google_desktop_client_id();

}  // namespace fennick::oauth
