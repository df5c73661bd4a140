/*
 * Turns a path into an Asset, the file's bytes plus a MIME type, from either the resources linked
 * into the program or a folder on disk. Both web sources pass the request path through the same
 * name check before they look anything up, and a refused name gives the same empty result as a
 * missing file. Built-in configuration files skip the web sources and go straight to the resource
 * lookup.
 */
#include "platform/host/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/text/encoding.hpp"

extern "C" GResource* fennick_get_resource(void);

namespace fennick::host {

namespace {

constexpr std::string_view kPrefix = "/com/fennickapp/desktop/";

// Takes over the caller's reference rather than adding one; copies of the pointer share it, and
// the last one releases it.
std::shared_ptr<GBytes> own(GBytes* bytes) { return {bytes, &g_bytes_unref}; }

std::optional<Asset> lookup(const std::string& path) {
  GBytes* bytes = g_resource_lookup_data(fennick_get_resource(), path.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  return Asset{own(bytes), mime_for(path)};
}

// Only plain relative names below the root: no "..", no empty or "." parts.
std::optional<std::string> clean_relative(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string rest(path.substr(1));
  size_t start = 0;
  // The bound is inclusive so that an empty last part is still seen: "/a/" leaves "a/", and the
  // second pass starts at 2, finds an empty part and refuses. "/" is refused in the same way, on
  // the first pass.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    auto part = std::string_view(rest).substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != part.npos) {
      return std::nullopt;
    }
    start = end + 1;
  }
  return rest;
}

class EmbeddedAssets : public AssetSource {
 public:
  std::optional<Asset> find(std::string_view path) const override {
    auto rel = clean_relative(path);
    if (!rel) return std::nullopt;
    return lookup(fmt::format("{}assets/{}", kPrefix, *rel));
  }
};

class FolderAssets : public AssetSource {
 public:
  explicit FolderAssets(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<Asset> find(std::string_view path) const override {
    auto rel = clean_relative(path);
    if (!rel) return std::nullopt;
    gchar* data = nullptr;
    gsize size = 0;
    auto file = (root_ / *rel).string();
    if (!g_file_get_contents(file.c_str(), &data, &size, nullptr)) return std::nullopt;
    // The GBytes adopts the buffer GLib allocated, so the contents are not copied and need no
    // g_free here.
    return Asset{own(g_bytes_new_take(data, size)), mime_for(file)};
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

std::string_view Asset::view() const {
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // GLib may return null for empty bytes. The view borrows from `bytes` and must not outlive the
  // last reference to them.
  return {data ? data : "", size};
}

std::shared_ptr<AssetSource> embedded_web_assets() { return std::make_shared<EmbeddedAssets>(); }

std::shared_ptr<AssetSource> folder_assets(std::filesystem::path root) {
  return std::make_shared<FolderAssets>(std::move(root));
}

// `path` has no leading slash: "app.json" becomes "/com/fennickapp/desktop/config/app.json".
std::optional<Asset> embedded_config_file(std::string_view path) {
  return lookup(fmt::format("{}config/{}", kPrefix, path));
}

std::string mime_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {".html", "text/html"},       {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},    {".webp", "image/webp"},      {".ico", "image/x-icon"},
      {".woff", "font/woff"},       {".woff2", "font/woff2"},     {".ttf", "font/ttf"},
      {".txt", "text/plain"},       {".map", "application/json"}, {".wasm", "application/wasm"},
      {".mp4", "video/mp4"},
  }};
  auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder: "/v1.2/readme" has no extension
  // and gets the fallback type.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string ext = text::to_lower_ascii(path.substr(dot));
    for (auto [suffix, type] : kTypes) {
      if (ext == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace fennick::host
