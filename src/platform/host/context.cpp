/*
 * Turns two JSON texts and two updater strings into one checked AppContext, and answers the window
 * and permission lookups made against it. generated_context fetches the embedded texts and hands
 * them to parse_context, which runs the small readers above it and stores their results. A failed
 * check comes back as an error text, while JSON errors travel as exceptions up to parse_context,
 * which turns them into error texts too. The stored capability is then queried through admits,
 * which relies on glob_match.
 */
#include "platform/host/context.hpp"

#include <algorithm>
#include <charconv>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace fennick::host {

namespace {

using nlohmann::json;

// Accepts exactly three numbers parted by dots: "1.20.3" gives 1, 20 and 3, while "1.2" fails for
// want of a second dot. A number too large for 64 bits fails through the error code of from_chars.
std::expected<Version, std::string> parse_version(const std::string& text) {
  Version v{0, 0, 0, text};
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // A zero may only stand alone: in "1.02.3" the second part starts with 0 and spans two
    // characters, so it is refused, while "1.0.3" passes. At the end of the text, *p reads the
    // string's terminating null.
    bool leading_zero = *p == '0' && next - p > 1;
    if (ec != std::errc() || next == p || leading_zero) {
      return std::unexpected("invalid version \"" + text + "\"");
    }
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::unexpected("invalid version \"" + text + "\"");
      ++p;
    }
  }
  // Nothing may follow the third number, so "1.2.3-beta" is refused here.
  if (p != end) return std::unexpected("invalid version \"" + text + "\"");
  return v;
}

bool valid_url(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  bool ok = g_uri_get_host(uri) && *g_uri_get_host(uri);
  g_uri_unref(uri);
  return ok;
}

bool valid_pattern(const std::string& pattern) {
  if (pattern.empty()) return false;
  for (unsigned char c : pattern) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '_' || c == '*' || c == ':' || c == '/')) {
      return false;
    }
  }
  return true;
}

// Only the label is required; any other missing key takes its default. A key that is present but
// null throws instead of taking the default.
WindowConfig read_window(const json& w) {
  WindowConfig c;
  c.label = w.at("label").get<std::string>();
  c.url = w.value("url", "index.html");
  c.title = w.value("title", "");
  c.width = w.value("width", c.width);
  c.height = w.value("height", c.height);
  c.min_width = w.value("minWidth", 0);
  c.min_height = w.value("minHeight", 0);
  c.resizable = w.value("resizable", true);
  c.maximizable = w.value("maximizable", true);
  c.minimizable = w.value("minimizable", true);
  c.closable = w.value("closable", true);
  c.decorations = w.value("decorations", true);
  c.visible = w.value("visible", true);
  c.focus = w.value("focus", true);
  c.center = w.value("center", false);
  c.maximized = w.value("maximized", false);
  c.fullscreen = w.value("fullscreen", false);
  c.drag_drop_enabled = w.value("dragDropEnabled", true);
  c.zoom_hotkeys_enabled = w.value("zoomHotkeysEnabled", false);
  c.incognito = w.value("incognito", false);
  return c;
}

// A bad pattern returns an error text, while a missing or mistyped member throws and is caught in
// parse_context.
std::expected<Capability, std::string> read_capability(const json& c) {
  Capability cap;
  cap.windows = c.at("windows").get<std::vector<std::string>>();
  cap.webviews = c.value("webviews", std::vector<std::string>{});
  for (const auto& pattern : cap.windows) {
    if (!valid_pattern(pattern)) return std::unexpected("invalid window pattern \"" + pattern + "\"");
  }
  for (const auto& pattern : cap.webviews) {
    if (!valid_pattern(pattern)) return std::unexpected("invalid web view pattern \"" + pattern + "\"");
  }
  for (const auto& [plugin, names] : c.at("commands").items()) {
    // Builds the full name that admits looks up: "open" listed under "dialog" becomes
    // "plugin:dialog|open".
    for (const auto& name : names) cap.commands.insert("plugin:" + plugin + "|" + name.get<std::string>());
  }
  if (auto scopes = c.find("scopes"); scopes != c.end() && scopes->contains("opener")) {
    const auto& opener = scopes->at("opener");
    for (const auto& entry : opener.value("allow", json::array())) cap.opener_allow.push_back(entry.at("url"));
    for (const auto& entry : opener.value("deny", json::array())) cap.opener_deny.push_back(entry.at("url"));
  }
  return cap;
}

std::vector<std::uint8_t> icon_rgba(const Asset& png) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(png.bytes.get());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  std::vector<std::uint8_t> rgba;
  if (!pixbuf) return rgba;
  if (gdk_pixbuf_get_n_channels(pixbuf) == 4 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // Rows may be padded, so the source advances by the stride while only w * 4 bytes are copied:
    // a 32x32 icon gives 4096 bytes whatever its stride.
    for (int y = 0; y < h; ++y) rgba.insert(rgba.end(), pixels + y * stride, pixels + y * stride + w * 4);
  }
  g_object_unref(pixbuf);
  return rgba;
}

}  // namespace

// Walks both strings once, remembering only the latest star, so it needs no recursion. The star
// also runs across "/" and ":", and an empty pattern matches only empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes after it. With
      // "a*c" and "abcc", the star first takes "b", then "bc", and the last "c" completes the
      // match.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool glob_match_any(const std::vector<std::string>& patterns, std::string_view text) {
  return std::ranges::any_of(patterns, [text](const auto& p) { return glob_match(p, text); });
}

// All three tests must pass. An empty window list admits nothing, whereas an empty web view list
// sets no limit on the web view.
bool Capability::admits(std::string_view command, std::string_view window,
                        std::string_view webview) const {
  return commands.contains(std::string(command)) && glob_match_any(windows, window) &&
         (webviews.empty() || glob_match_any(webviews, webview));
}

// The pointer refers into the windows vector, so it is valid only while that vector is left
// unchanged.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::expected<AppContext, std::string> parse_context(std::string_view app_json,
                                                     std::string_view capability_json,
                                                     std::string_view updater_endpoint,
                                                     std::string_view updater_pubkey) {
  try {
    json app = json::parse(app_json);
    AppContext ctx;
    ctx.product_name = app.at("productName");
    auto version = parse_version(app.at("version"));
    if (!version) return std::unexpected(version.error());
    ctx.version = *version;
    ctx.identifier = app.at("identifier");
    ctx.package_name = app.at("package").at("name");
    ctx.package_description = app.at("package").at("description");
    ctx.dev_url = app.at("build").at("devUrl");
    if (!valid_url(ctx.dev_url)) return std::unexpected("invalid development URL \"" + ctx.dev_url + "\"");
    for (const auto& w : app.at("app").at("windows")) ctx.windows.push_back(read_window(w));
    const auto& security = app.at("app").at("security");
    ctx.csp = security.at("csp");
    ctx.dev_csp = security.at("devCsp");
    ctx.bundle_icons = app.at("bundle").at("icon").get<std::vector<std::string>>();
    const auto& updater = app.at("plugins").at("updater");
    // Endpoint and key come from the arguments; the JSON supplies only the install mode.
    ctx.updater.endpoints = {std::string(updater_endpoint)};
    ctx.updater.pubkey = std::string(updater_pubkey);
    ctx.updater.install_mode = updater.at("windows").at("installMode");
    auto capability = read_capability(json::parse(capability_json));
    if (!capability) return std::unexpected(capability.error());
    ctx.capability = std::move(*capability);
    return ctx;
  } catch (const json::exception& e) {
    return std::unexpected(std::string("malformed built-in configuration: ") + e.what());
  }
}

std::expected<AppContext, std::string> generated_context(std::shared_ptr<AssetSource> assets) {
  auto app = embedded_config_file("app.json");
  auto capability = embedded_config_file("capabilities/main.json");
  if (!app || !capability) return std::unexpected("the built-in configuration is missing");
  auto ctx = parse_context(app->view(), capability->view(), FENNICK_UPDATER_ENDPOINT,
                           FENNICK_UPDATER_PUBKEY);
  if (!ctx) return ctx;
  // The icon is optional: if it is absent or cannot be decoded, the pixel vector stays empty and
  // the context is still returned.
  if (auto icon = embedded_config_file("icons/32x32.png")) ctx->window_icon_rgba = icon_rgba(*icon);
  ctx->assets = std::move(assets);
  return ctx;
}

}  // namespace fennick::host
