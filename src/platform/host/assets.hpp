// The files the program carries inside itself: the web interface (served at
// app://localhost/) and the built-in configuration and pictures.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GBytes GBytes;

namespace fennick::host {

struct Asset {
  std::shared_ptr<GBytes> bytes;
  std::string mime;  // bare MIME type, from the file's extension
  std::string_view view() const;
};

// A table of files keyed by absolute path ("/index.html").
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual std::optional<Asset> find(std::string_view path) const = 0;
};

// The interface compiled into the program.
std::shared_ptr<AssetSource> embedded_web_assets();
// A folder on disk, for tests that serve pages of their own.
std::shared_ptr<AssetSource> folder_assets(std::filesystem::path root);

// A built-in file under config/ ("app.json", "icons/32x32.png").
std::optional<Asset> embedded_config_file(std::string_view path);

std::string mime_for(std::string_view path);

}  // namespace fennick::host
