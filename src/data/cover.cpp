#include "data/cover.hpp"

#include <atomic>
#include <memory>

#include <fmt/format.h>

#include "lib/command.hpp"
#include "platform/fs/range_body.hpp"
#include "platform/http/url.hpp"
#include "platform/runtime/pool.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::data {
namespace {

struct CoverMime {
  std::string_view extension;
  std::string_view type;
};

constexpr CoverMime kCoverMimes[] = {
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},       {"webp", "image/webp"},
    {"heic", "image/heic"}, {"heif", "image/heif"}, {"mp4", "video/mp4"},      {"mov", "video/quicktime"},
    {"m4v", "video/x-m4v"}, {"webm", "video/webm"},
};

// Opened and measured as background work off the command's task. Only a
// regular file opens, without blocking and never through a link: a FIFO named
// "x.jpg" is refused at once instead of holding a blocking worker for ever,
// and a link named "x.jpg" could point at any file of the user's.
std::expected<std::shared_ptr<const fs::ReadFile>, std::string> open_cover(const std::string& path) {
  auto opened = runtime::spawn_blocking([path] { return fs::ReadFile::open(path, fs::Links::Refuse); }).join();
  if (!opened) return std::unexpected(fmt::format("Couldn't open {}: background task failed", path));
  if (!*opened) return std::unexpected(fmt::format("Couldn't open {}: {}", path, opened->error().text));
  return std::make_shared<const fs::ReadFile>(std::move(**opened));
}

http::Request cover_request(const std::string& url, std::string_view type, std::shared_ptr<const fs::ReadFile> file,
                            http::ByteCounter counter) {
  const std::uint64_t size = file->size();
  http::Request request("PUT", url);
  request.header("Content-Type", std::string(type));
  request.header("Content-Length", std::to_string(size));
  fs::stream_range(request, std::move(file), 0, size);
  // The client adds each piece to the counter as it takes it; the stall
  // watch reads it.
  request.sent_bytes = std::move(counter);
  return request;
}

}  // namespace

std::optional<std::string_view> cover_mime_type(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  // ASCII lower-casing is enough: no character outside ASCII lower-cases
  // into one of the table's all-ASCII extensions except the Kelvin sign (to
  // "k"), and no extension holds a "k".
  const std::string lower = text::to_lower_ascii(extension);
  for (const auto& entry : kCoverMimes) {
    if (entry.extension == lower) return entry.type;
  }
  return std::nullopt;
}

std::optional<std::string> path_extension(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::expected<lib::AnswerJson, std::string> send_cover_file(const StallSend& send, const std::string& upload_url,
                                                            const std::string& file_path) {
  auto extension = path_extension(file_path);
  // An extension that is not valid UTF-8 counts as none.
  if (extension && text::utf8_lossy(*extension) != *extension) extension = std::string();
  auto type = extension ? cover_mime_type(*extension) : std::nullopt;
  if (!type) {
    return std::unexpected(
        fmt::format("Unsupported cover format: {}", extension && !extension->empty() ? *extension : "unknown"));
  }
  // Only http and https leave the program; anything else (file:// ...) fails
  // before the file is opened.
  if (auto checked = http::check_transfer_url(upload_url); !checked) {
    return std::unexpected(core::AppError::http(checked.error()).to_string());
  }

  auto file = open_cover(file_path);
  if (!file) return std::unexpected(std::move(file.error()));

  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  const std::uint64_t size = (*file)->size();
  auto answer = send(cover_request(upload_url, *type, std::move(*file), counter), counter, size);
  if (!answer) return std::unexpected(answer.error().to_string());
  if (answer->is_success()) {
    // Storage's answer must arrive whole: one that breaks off may not have
    // stored the file.
    if (answer->body_error) return std::unexpected(core::AppError::http(std::move(*answer->body_error)).to_string());
    return lib::AnswerJson{{"uploaded", true}};
  }
  // Storage answers are read as text; this road never says "forbidden".
  auto body = answer->take_body();
  return std::unexpected(
      core::AppError::backend(answer->status, body ? text::utf8_lossy(*body) : std::string()).to_string());
}

}  // namespace fennick::data
