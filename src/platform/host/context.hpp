// The built-in configuration (identity, window `main`, content security
// policies, the capability granted to the window, icons, updater settings),
// read from the files compiled in from config/ and checked once at start.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/assets.hpp"

namespace fennick::host {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string text;
};

struct WindowConfig {
  std::string label;
  std::string url;  // start page among the embedded assets
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, center = false;
  bool maximized = false, fullscreen = false;
  bool drag_drop_enabled = true, zoom_hotkeys_enabled = false, incognito = false;
};

// The one capability, resolved: which plugin commands window `main` may call
// from the application's own pages, and the opener's URL scope.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::set<std::string> commands;  // "plugin:dialog|open"
  std::vector<std::string> opener_allow;
  std::vector<std::string> opener_deny;

  bool admits(std::string_view command, std::string_view window, std::string_view webview) const;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  std::string install_mode;
};

struct AppContext {
  std::string product_name;
  Version version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string dev_csp;
  std::string dev_url;  // used only by development builds
  std::vector<std::string> bundle_icons;
  UpdaterConfig updater;
  Capability capability;
  std::shared_ptr<AssetSource> assets;
  std::vector<std::uint8_t> window_icon_rgba;  // 32x32, rows top to bottom

  const WindowConfig* window(std::string_view label) const;
};

// Reads the configuration texts; fails on malformed built-in values (the
// version, the development URL, a window pattern of the capability).
std::expected<AppContext, std::string> parse_context(std::string_view app_json,
                                                     std::string_view capability_json,
                                                     std::string_view updater_endpoint,
                                                     std::string_view updater_pubkey);

// The program's own configuration with the given assets. Called once, on the
// configuration thread.
std::expected<AppContext, std::string> generated_context(std::shared_ptr<AssetSource> assets);

// "*" matches any run of characters; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);
// Whether any of `patterns` matches `text`.
bool glob_match_any(const std::vector<std::string>& patterns, std::string_view text);

}  // namespace fennick::host
