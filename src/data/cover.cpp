#include "data/cover.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "lib/command.hpp"
#include "platform/http/url.hpp"
#include "platform/runtime/pool.hpp"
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

// ASCII lower-casing is enough: no character outside ASCII lower-cases into
// one of the table's all-ASCII extensions except the Kelvin sign (to "k"),
// and no extension holds a "k".
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Closed when the last holder (the command or the body stream) lets go.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// errno as a negative number when the file could not be opened.
int open_for_reading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

std::expected<std::shared_ptr<OpenFile>, std::string> open_cover(const std::string& path) {
  auto opened = runtime::spawn_blocking([path] { return open_for_reading(path); }).join();
  if (!opened) return std::unexpected(fmt::format("Couldn't open {}: background task failed", path));
  if (*opened < 0) return std::unexpected(fmt::format("Couldn't open {}: {}", path, system_text(-*opened)));
  return std::make_shared<OpenFile>(*opened);
}

std::expected<std::uint64_t, std::string> measure_cover(const std::string& path, int fd) {
  auto measured = runtime::spawn_blocking([fd]() -> std::expected<std::uint64_t, int> {
                    struct stat info {};
                    if (::fstat(fd, &info) != 0) return std::unexpected(errno);
                    return static_cast<std::uint64_t>(info.st_size);
                  }).join();
  if (!measured) return std::unexpected(fmt::format("Couldn't stat {}: background task failed", path));
  if (!*measured) return std::unexpected(fmt::format("Couldn't stat {}: {}", path, system_text(measured->error())));
  return **measured;
}

http::Request cover_request(const std::string& url, std::string_view type, std::shared_ptr<OpenFile> file,
                            std::uint64_t size, http::ByteCounter counter) {
  http::Request request("PUT", url);
  request.header("Content-Type", std::string(type));
  request.header("Content-Length", std::to_string(size));
  auto read = [file](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
    for (;;) {
      ssize_t got = ::read(file->fd, buffer.data(), std::min(buffer.size(), COVER_PIECE));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(system_text(errno));
    }
  };
  auto rewind = [file] { return ::lseek(file->fd, 0, SEEK_SET) == 0; };
  request.stream_body(read, size, rewind);
  // The client adds each piece to the counter as it takes it; the stall
  // watch reads it.
  request.sent_bytes = std::move(counter);
  return request;
}

}  // namespace

std::optional<std::string_view> cover_mime_type(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  const std::string lower = ascii_lower(extension);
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
  auto size = measure_cover(file_path, (*file)->fd);
  if (!size) return std::unexpected(std::move(size.error()));

  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto answer = send(cover_request(upload_url, *type, *file, *size, counter), counter, *size);
  if (!answer) return std::unexpected(answer.error().to_string());
  if (answer->is_success()) return lib::AnswerJson{{"uploaded", true}};
  // Storage answers are read as text; this road never says "forbidden".
  auto body = answer->take_body();
  return std::unexpected(
      core::AppError::backend(answer->status, body ? text::utf8_lossy(*body) : std::string()).to_string());
}

}  // namespace fennick::data
