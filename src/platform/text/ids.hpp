// Random ids, the catalog's time texts and lossy UTF-8 for file paths.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace fennick::text {

// A random UUID of version 4, lower-case hyphenated (36 characters), from
// OpenSSL's random source.
std::string uuid_v4();

// RFC 3339 in UTC with the offset "+00:00" and a fraction of 3, 6 or 9 digits
// only when the sub-second part is not zero (the shortest that is exact).
// Such texts sort as text in the order of the times they stand for.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// UTC with microseconds and "Z", as log lines carry it.
std::string rfc3339_micros_z(std::chrono::system_clock::time_point when);

// Bytes to valid UTF-8: each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// At most the first `max_chars` characters, with "…" when cut, invalid
// sequences replaced: how an error text may show a value it was given.
std::string short_prefix(std::string_view text, std::size_t max_chars = 32);
// Whether the bytes are UTF-8 as they stand.
bool is_valid_utf8(std::string_view bytes);
// A path as text, neither made absolute nor canonicalised.
std::string path_text(const std::filesystem::path& path);

// Unicode White_Space trimmed at both ends (UTF-8 input).
std::string_view trim_unicode(std::string_view text);
bool is_blank(std::string_view text);

}  // namespace fennick::text
