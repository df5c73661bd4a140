/*
 * Chooses the client id: the environment variable when it is valid UTF-8 and not blank, else the
 * built-in one, which a build may define itself.
 */
#include "oauth/google_client_id.hpp"

#include <cstdlib>

#include "platform/text/ids.hpp"

#ifndef FENNICK_BUILTIN_GOOGLE_CLIENT_ID
#define FENNICK_BUILTIN_GOOGLE_CLIENT_ID "784412093651-fennickdesktop.apps.googleusercontent.com"
#endif

namespace fennick::oauth {

std::optional<std::string> google_desktop_client_id() {
  if (const char* value = std::getenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID")) {
    std::string raw(value);
    // Not valid UTF-8 counts as unset.
    if (text::utf8_lossy(raw) == raw) {
      auto trimmed = text::trim_unicode(raw);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  std::string builtin = FENNICK_BUILTIN_GOOGLE_CLIENT_ID;
  // A build that defines an empty id has none, and the start-up line then logs false.
  if (builtin.empty()) return std::nullopt;
  return builtin;
}

}  // namespace fennick::oauth
