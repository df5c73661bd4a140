// A short mark of what a file holds, to tell a rewritten file from one that
// was only touched without reading it whole.
#pragma once

#include <expected>
#include <string>

#include "platform/fs/file.hpp"

namespace fennick::ingest {

// How much of each end of a file the mark covers.
inline constexpr std::size_t kContentMarkSpan = 64 * 1024;

// SHA-256 (hex) over the file's size and its first and last 64 KiB, read
// from the open file. Two files with the same mark are taken as the same
// content: a camera or an editor that rewrites a picture changes its header
// or its end, and a change of length always shows.
std::expected<std::string, fs::Error> content_mark(const fs::ReadFile& file);

}  // namespace fennick::ingest
