#include "platform/fs/names.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "platform/text/ids.hpp"

namespace fennick::fs {
namespace {

struct Split {
  std::string_view stem;
  std::string_view extension;  // with its dot, or empty
};

Split split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// The bytes of the bidirectional formatting character at `at`, 0 when there
// is none: marks and overrides make a name show in an order other than its
// own ("\u202Egpj.exe" shows as "exe.jpg"). U+061C, U+200E..U+200F,
// U+202A..U+202E and U+2066..U+2069.
std::size_t bidi_control_bytes(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  auto byte = [&](std::size_t i) { return i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0; };
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (byte(0) != 0xE2) return 0;
  const unsigned second = byte(1), third = byte(2);
  if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) return 3;
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
  return 0;
}

// C0 controls, DEL, the C1 controls (U+0080..U+009F, "\xC2\x80".."\xC2\x9F")
// and the bidirectional formatting characters out of valid UTF-8.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    if (std::size_t bidi = bidi_control_bytes(text, i); bidi > 0) {
      i += bidi - 1;
      continue;
    }
    out += text[i];
  }
  return out;
}

// `stem` + `middle` + `extension` in at most kMaxNameBytes, cutting the stem
// first (an absurdly long extension is cut as part of the whole).
std::string fit(std::string_view stem, std::string_view middle, std::string_view extension) {
  const std::size_t fixed = middle.size() + extension.size();
  if (fixed + 1 > kMaxNameBytes) {
    return std::string(utf8_prefix(std::string(stem) + std::string(middle) + std::string(extension), kMaxNameBytes));
  }
  return std::string(utf8_prefix(stem, kMaxNameBytes - fixed)) + std::string(middle) + std::string(extension);
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string safe_component(std::string_view name, std::string_view fallback) {
  if (std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::string clean = without_controls(text::utf8_lossy(name));
  const std::string_view trimmed = text::trim_unicode(clean);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return std::string(fallback);
  const Split parts = split_extension(trimmed);
  return fit(parts.stem, "", parts.extension);
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n < 2) return std::string(name);
  const Split parts = split_extension(name);
  return fit(parts.stem, fmt::format(" ({})", n), parts.extension);
}

std::expected<std::string, Error> free_name(const Folder& folder, std::string_view name) {
  for (unsigned n = 1; n <= kMaxFreeNumber; ++n) {
    std::string candidate = numbered_name(name, n);
    auto taken = folder.has(candidate);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (!*taken) return candidate;
  }
  return std::unexpected(system_error(EEXIST));
}

}  // namespace fennick::fs
