// The local media server behind `fnkmedia` and the loopback media origin:
// which bytes of which local file a request gets, decided without touching
// the file's contents. Only window `main` is served, and only importable
// media that the catalog knows as staged or as the file of a live job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fennick::ingest {

// No answer carries more file bytes than this; a player asks again.
inline constexpr std::uint64_t MEDIA_MAX_CHUNK_BYTES = 8 * 1024 * 1024;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct MediaQuery {
  std::string webview;  // label of the requesting web view
  std::string uri;      // only its path is read
  HeaderList headers;   // only the first Range header is read
};

// The bytes [offset, offset + length) of the file at `path`.
struct ByteWindow {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct MediaAnswer {
  int status = 500;
  HeaderList headers;
  std::optional<ByteWindow> window;  // the body; none for an empty one
};

// What the server asks of the rest of the program. `servable` is empty until
// the application state exists (every request then answers 500).
struct MediaLookup {
  std::function<bool(std::string_view path)> servable;
  // The file's length; none when it cannot be read or is a link (a link put
  // in a known file's place could point at any file of the user's).
  std::function<std::optional<std::uint64_t>(const std::string& path)> length;
};

// The length of the regular file at `path` (not following a link).
std::optional<std::uint64_t> file_length(const std::string& path);

struct ByteRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;  // inclusive, never below start
};

// "bytes=S-" or "bytes=S-E" with blanks allowed around the value and the
// numbers; lists, the suffix form, other units and E < S give none.
std::optional<ByteRange> parse_range_header(std::string_view value);

// Status, headers and byte window for one request.
MediaAnswer plan_media(const MediaQuery& query, const MediaLookup& lookup);

}  // namespace fennick::ingest
