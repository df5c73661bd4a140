// Which local files are media the program takes, and what kind each one is:
// one rule, by file-name extension alone, shared by staging, import, the
// folder watches, the upload engine and the local media server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fennick::core {

// The extension of a path's final component: the text after its last ".".
// None when the component has no dot, begins with its only dot (".jpg") or
// is "." or "..". "photo.jpg." has the empty extension. Only "/" separates.
std::optional<std::string_view> path_extension(std::string_view path);

// Leading dots removed, letters lower-cased: the form the tables compare.
std::string normalize_extension(std::string_view extension);

// True exactly for the 16 photo, video and raw extensions after normalising.
bool is_importable_media(std::string_view extension);

// The normalised extension of a path when it is valid UTF-8 and importable.
std::optional<std::string> importable_extension(std::string_view path);

// "raw" for the 11 raw extensions, "video" for mp4, mov and m4v, "photo" for
// everything else (also for extensions that are not importable at all).
std::string_view media_kind_for_extension(std::string_view extension);

// The Content-Type a file is sent and served with: raw files as
// "application/octet-stream", png, mp4, mov/m4v by type, anything else
// (the empty extension included) as "image/jpeg".
std::string_view upload_content_type(std::string_view extension);

}  // namespace fennick::core
