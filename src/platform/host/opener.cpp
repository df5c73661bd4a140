/*
 * Decides which addresses may leave the program and hands them to GIO. admit_url matches the
 * parsed form of a URL against the scope and returns that same form, so a caller can launch
 * exactly the text that was checked. opens_externally is a separate test of a click: it looks at
 * the scheme alone and does not consult the scope.
 */
#include "platform/host/opener.hpp"

#include <optional>

#include <gio/gio.h>

#include "platform/host/context.hpp"

namespace fennick::host {

namespace {

class SystemLauncher : public Launcher {
 public:
  std::expected<void, std::string> launch(const std::string& url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error ? error->message : "unknown error";
      g_clear_error(&error);
      return std::unexpected("Failed to open " + url + ": " + text);
    }
    return {};
  }
};

// Scheme in lower case and the rest as given, or nothing for a malformed URL.
std::optional<std::string> normalise(std::string_view url) {
  std::string text(url);
  // The flag keeps percent-escapes as written, so scope patterns meet "%20" and not a space.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  char* out = g_uri_to_string(uri);
  std::string result = out ? out : "";
  g_free(out);
  g_uri_unref(uri);
  return result;
}

// Empty when there is no scheme, which matches none of the schemes a caller compares with.
std::string scheme_of(std::string_view url) {
  char* scheme = g_uri_parse_scheme(std::string(url).c_str());
  gchar* lower = scheme ? g_ascii_strdown(scheme, -1) : nullptr;
  std::string result = lower ? lower : "";
  g_free(lower);
  g_free(scheme);
  return result;
}

}  // namespace

std::shared_ptr<Launcher> system_launcher() { return std::make_shared<SystemLauncher>(); }

std::expected<std::string, std::string> admit_url(const OpenerScope& scope, std::string_view url) {
  auto refused = std::unexpected("Not allowed to open url " + std::string(url));
  auto normal = normalise(url);
  // Deny is asked first, so a URL matching both lists is refused.
  if (!normal || glob_match_any(scope.deny, *normal) || !glob_match_any(scope.allow, *normal)) {
    return refused;
  }
  return *normal;
}

bool opens_externally(std::string_view url, unsigned button, bool new_window, bool ctrl,
                      bool shift, bool alt, bool meta) {
  if (button != 1 || alt || meta) return false;
  if (!new_window && !ctrl && !shift) return false;
  auto scheme = scheme_of(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace fennick::host
