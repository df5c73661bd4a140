/*
 * Opens a regular file and feeds byte ranges of it to HTTP requests. SourceFile owns the
 * descriptor, and the read callback given to a request holds a share of it, so the descriptor
 * closes only once the last request and the last caller have let go. Each range keeps its own
 * position and reads with pread, which leaves the descriptor's offset alone, so several ranges can
 * read one SourceFile at once.
 */
#include "upload/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace fennick::upload {

namespace {

core::AppError io_failure(int code, const std::filesystem::path& path) {
  return core::AppError::io(std::error_code(code, std::generic_category()),
                            std::string(std::strerror(code)) + " (" + path.string() + ")");
}

}  // namespace

core::Result<std::shared_ptr<const SourceFile>> SourceFile::open(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO under a photo's name cannot hold the job.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return core::fail(io_failure(errno, path));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int code = errno ? errno : EINVAL;
    ::close(fd);
    if (!S_ISREG(st.st_mode)) {
      return core::fail(core::AppError::io(std::make_error_code(std::errc::invalid_argument),
                                           "not a regular file (" + path.string() + ")"));
    }
    return core::fail(io_failure(code, path));
  }
  return std::shared_ptr<const SourceFile>(new SourceFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

SourceFile::~SourceFile() { ::close(fd_); }

void stream_file_range(http::Request& request, std::shared_ptr<const SourceFile> file, std::uint64_t offset,
                       std::uint64_t length) {
  // Shared by both callbacks: read advances it and rewind sets it back to 0, so a body can be sent
  // again from its first byte.
  auto position = std::make_shared<std::uint64_t>(0);
  auto read = [file, offset, length, position](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
    std::uint64_t left = length - *position;
    if (left == 0) return 0;
    // With length 100, position 90 and a buffer of 64, this asks for 10 bytes, so no read passes
    // the end of the range.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    ssize_t got;
    do {
      got = ::pread(file->fd(), buffer.data(), want, static_cast<off_t>(offset + *position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
    // Bytes are still owed here, so a read of 0 means the file is now shorter than the range.
    if (got == 0) return std::unexpected(std::string("early eof"));
    *position += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  };
  auto rewind = [position] {
    *position = 0;
    return true;
  };
  request.stream_body(std::move(read), length, std::move(rewind));
}

}  // namespace fennick::upload
