/*
 * Turns a request for a local file into a status, headers and at most one byte window; reading
 * that window is left to the caller. plan_media checks the web view first, then the decoded path,
 * then the extension and the `servable` lookup, and only after these the file's length and the
 * Range header. A Range header that cannot be read counts as absent, so the answer then starts at
 * byte 0.
 */
#include "ingest/media_server.hpp"

#include "core/media_kinds.hpp"
#include "platform/fs/file.hpp"
#include "platform/log/log.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::ingest {

namespace {

MediaAnswer status_only(int status) { return MediaAnswer{status, {}, std::nullopt}; }

// The path component of a URI, without query or fragment; "/" when absent.
std::string_view uri_path(std::string_view uri) {
  std::size_t start = 0;
  if (auto scheme = uri.find("://"); scheme != std::string_view::npos) {
    std::size_t after = scheme + 3;
    start = uri.find_first_of("/?#", after);
    if (start == std::string_view::npos || uri[start] != '/') return "/";
  } else if (auto colon = uri.find(':'); colon != std::string_view::npos) {
    start = colon + 1;
  }
  std::string_view path = uri.substr(start);
  return path.substr(0, path.find_first_of("?#"));
}

bool visible_ascii(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return false;
  }
  return true;
}

// Digits with one optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> parse_offset(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the product would wrap. At 1844674407370955161 a further
    // digit 5 gives exactly UINT64_MAX and passes; a further 6 lowers the limit by one and gives
    // none.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

const std::string* first_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (text::iequals_ascii(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint64_t> file_length(const std::string& path) {
  auto identity = fs::identify(path);
  if (!identity) return std::nullopt;
  return identity->size;
}

std::optional<ByteRange> parse_range_header(std::string_view value) {
  value = text::trim_unicode(value);
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  if (value.find(',') != std::string_view::npos) return std::nullopt;
  auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // In "bytes=-500" nothing stands before the dash, so parse_offset gives none and the suffix form
  // is turned down here.
  auto start = parse_offset(text::trim_unicode(value.substr(0, dash)));
  if (!start) return std::nullopt;
  std::string_view rest = text::trim_unicode(value.substr(dash + 1));
  if (rest.empty()) return ByteRange{*start, std::nullopt};
  auto end = parse_offset(rest);
  if (!end || *end < *start) return std::nullopt;
  return ByteRange{*start, *end};
}

MediaAnswer plan_media(const MediaQuery& query, const MediaLookup& lookup) {
  if (query.webview != "main") {
    FNK_WARN(log::kCommands, "fnkmedia: refused request from webview '{}'", query.webview);
    return status_only(403);
  }
  std::string_view encoded = uri_path(query.uri);
  while (encoded.starts_with('/')) encoded.remove_prefix(1);
  if (encoded.empty()) return status_only(400);
  // Leading slashes went before decoding, so an absolute path must have its first slash encoded:
  // "/%2Ftmp%2Fa.jpg" gives "/tmp/a.jpg", while "/tmp/a.jpg" gives the relative "tmp/a.jpg". A "+"
  // stays a plus, as file names may hold one.
  std::string path = text::percent_decode(encoded, /*plus_is_space=*/false);
  if (text::utf8_lossy(path) != path) return status_only(400);
  // "%00": every check below would read the whole text, the system only up to the NUL.
  if (path.find('\0') != std::string::npos) {
    FNK_WARN(log::kCommands, "fnkmedia: refused a path holding a NUL byte");
    return status_only(400);
  }
  if (!lookup.servable) return status_only(500);
  // Only media leaves through here, whatever the catalog holds.
  if (!core::importable_extension(path) || !lookup.servable(path)) {
    FNK_WARN(log::kCommands, "fnkmedia: refused non-servable path");
    return status_only(403);
  }
  // The extension is dereferenced unchecked; this relies on importable_extension having accepted
  // the path above.
  std::string content_type(core::upload_content_type(*core::path_extension(path)));
  auto length = lookup.length ? lookup.length(path) : file_length(path);
  if (!length) return status_only(404);
  const std::uint64_t size = *length;
  HeaderList headers = {{"Content-Type", content_type}, {"Accept-Ranges", "bytes"}};
  // Must come before the range arithmetic, where size - 1 would wrap. A Range header on an empty
  // file is therefore ignored and gets 200, not 416.
  if (size == 0) {
    headers.emplace_back("Content-Length", "0");
    return MediaAnswer{200, std::move(headers), std::nullopt};
  }

  std::uint64_t first = 0;
  std::uint64_t last = std::min(size, MEDIA_MAX_CHUNK_BYTES) - 1;
  bool partial = size > MEDIA_MAX_CHUNK_BYTES;
  const std::string* range_header = first_header(query.headers, "range");
  auto range = range_header && visible_ascii(*range_header) ? parse_range_header(*range_header) : std::nullopt;
  if (range) {
    // For 100 bytes, "bytes=100-" gets 416, and "bytes=99-" gets the single last byte.
    if (range->start >= size) {
      return MediaAnswer{416, {{"Content-Range", "bytes */" + std::to_string(size)}}, std::nullopt};
    }
    first = range->start;
    // An end past the file is cut back, not refused: for 100 bytes, "bytes=90-500" becomes 90 to
    // 99, a count of 10.
    last = range->end && *range->end <= size - 1 ? *range->end : size - 1;
    // Compares the distance, since first + MEDIA_MAX_CHUNK_BYTES could overflow for a huge start.
    // "bytes=0-" on a 20 MiB file ends at 8388607, and the player goes on from 8388608.
    if (last - first >= MEDIA_MAX_CHUNK_BYTES) last = first + MEDIA_MAX_CHUNK_BYTES - 1;
    partial = true;
  }
  std::uint64_t count = last - first + 1;
  headers.emplace_back("Content-Length", std::to_string(count));
  if (partial) {
    headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                              std::to_string(size));
  }
  return MediaAnswer{partial ? 206 : 200, std::move(headers), ByteWindow{std::move(path), first, count}};
}

}  // namespace fennick::ingest
