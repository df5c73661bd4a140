// Event covers from local files: which files may become a cover, and the
// streamed, stall-watched PUT of one file to a presigned storage URL.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "platform/http/request.hpp"

namespace fennick::data {

// The Content-Type a cover file is sent with, from its extension (leading
// dots ignored, any case), or none for a file that may not be a cover.
std::optional<std::string_view> cover_mime_type(std::string_view extension);

// The text after the last "." of the path's last component ("/" and "\"
// separate); none when the component has no dot but a leading one; empty for
// a trailing dot.
std::optional<std::string> path_extension(std::string_view path);

// Sends a request while watching the byte counter for stalls.
using StallSend =
    std::function<core::Result<http::Response>(http::Request request, http::ByteCounter counter, std::uint64_t total)>;

// The whole upload_cover_file after argument decoding, with the sending step
// given: checks the extension and the URL, opens and measures the file on
// the blocking pool, streams it and reads the status and the whole answer.
std::expected<lib::AnswerJson, std::string> send_cover_file(const StallSend& send, const std::string& upload_url,
                                                            const std::string& file_path);

std::expected<lib::AnswerJson, std::string> upload_cover_file(std::string uploadUrl, std::string filePath,
                                                              lib::AppState& state);

}  // namespace fennick::data
