// File names for files written for the user: one safe path component from any
// text, and a free name "name (2).ext" in a folder.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/fs/file.hpp"

namespace fennick::fs {

// The highest n tried for "name (n).ext": enough for any folder a person keeps.
inline constexpr unsigned kMaxFreeNumber = 9999;

// The longest file name Linux file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// One path component that stays inside its folder: the part after the last
// "/" or "\", invalid UTF-8 replaced, control characters (C0, DEL, C1) taken
// out, Unicode white space trimmed at both ends, cut to kMaxNameBytes on a
// character boundary keeping the extension. Empty, "." and ".." give `fallback`.
std::string safe_component(std::string_view name, std::string_view fallback = "download");

// The longest prefix of UTF-8 `text` of at most `max_bytes` that ends on a
// character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// "name (n).ext": the number goes before the last extension ("a.tar (2).gz");
// a name with only a leading dot has none (".profile (2)"). n < 2 gives the
// name unchanged. Kept within kMaxNameBytes by cutting the stem.
std::string numbered_name(std::string_view name, unsigned n);

// The first of `name`, numbered_name(name, 2), (name, 3) ... that `folder`
// does not hold. Only a hint when others write to the folder meanwhile:
// TempSink::commit_free takes the name atomically.
std::expected<std::string, Error> free_name(const Folder& folder, std::string_view name);

}  // namespace fennick::fs
