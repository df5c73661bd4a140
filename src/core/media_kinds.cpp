#include "core/media_kinds.hpp"

#include <algorithm>
#include <array>

#include "platform/text/ids.hpp"

namespace fennick::core {

namespace {

constexpr std::array<std::string_view, 3> kPhoto = {"jpg", "jpeg", "png"};
constexpr std::array<std::string_view, 3> kVideo = {"mp4", "mov", "m4v"};
constexpr std::array<std::string_view, 11> kRaw = {"cr3", "cr2", "nef", "arw", "dng", "raf",
                                                   "orf", "rw2", "pef", "srw", "3fr"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view ext) {
  return std::find(table.begin(), table.end(), ext) != table.end();
}

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Only ASCII letters are lowered. The tables hold ASCII letters and digits
// alone, and no other character's full Unicode lower case is made only of
// those (the Kelvin sign gives "k", which no entry holds; U+0130 gives "i"
// plus a combining dot), so full case mapping would match exactly the same
// extensions.
std::string normalize_extension(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  std::string out(extension);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_importable_media(std::string_view extension) {
  std::string ext = normalize_extension(extension);
  return listed(kPhoto, ext) || listed(kVideo, ext) || listed(kRaw, ext);
}

std::optional<std::string> importable_extension(std::string_view path) {
  auto ext = path_extension(path);
  if (!ext || text::utf8_lossy(*ext) != *ext || !is_importable_media(*ext)) return std::nullopt;
  return normalize_extension(*ext);
}

std::string_view media_kind_for_extension(std::string_view extension) {
  std::string ext = normalize_extension(extension);
  if (listed(kRaw, ext)) return "raw";
  if (listed(kVideo, ext)) return "video";
  return "photo";
}

std::string_view upload_content_type(std::string_view extension) {
  std::string ext = normalize_extension(extension);
  if (listed(kRaw, ext)) return "application/octet-stream";
  if (ext == "png") return "image/png";
  if (ext == "mp4") return "video/mp4";
  if (ext == "mov" || ext == "m4v") return "video/quicktime";
  return "image/jpeg";
}

}  // namespace fennick::core
