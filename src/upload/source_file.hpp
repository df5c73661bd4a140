// The job's file as the upload reads it: opened once, read with pread in
// windows as the HTTP client takes the bytes, never held in memory whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/app_error.hpp"
#include "platform/http/request.hpp"

namespace fennick::upload {

class SourceFile {
 public:
  // Io with the system's reason when the file cannot be opened or is not a regular file.
  static core::Result<std::shared_ptr<const SourceFile>> open(const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::uint64_t size() const { return size_; }
  int fd() const { return fd_; }

 private:
  SourceFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// Streams [offset, offset + length) of the file as the request's body. A file
// that ends early fails the send with "early eof".
void stream_file_range(http::Request& request, std::shared_ptr<const SourceFile> file, std::uint64_t offset,
                       std::uint64_t length);

}  // namespace fennick::upload
