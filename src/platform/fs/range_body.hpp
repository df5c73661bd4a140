// A window of a file as a streamed request body: read with pread as the HTTP
// client takes it, so a part of gigabytes never sits in memory.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/fs/file.hpp"
#include "platform/http/request.hpp"

namespace fennick::fs {

struct RangeBody {
  http::BodyReader read;
  http::BodyRewind rewind;  // back to `offset`, for a resend on a fresh connection
  std::uint64_t length = 0;
};

// The bytes [offset, offset + length) of `file`. A file that ends before
// offset + length fails the send with kEarlyEof; bytes past the window are
// never read. Readers of one file share its handle but not their position.
RangeBody range_body(std::shared_ptr<const ReadFile> file, std::uint64_t offset, std::uint64_t length);

// Streams range_body(file, offset, length) as the request's body; the client
// announces `length`, other headers are the caller's.
http::Request& stream_range(http::Request& request, std::shared_ptr<const ReadFile> file, std::uint64_t offset,
                            std::uint64_t length);

}  // namespace fennick::fs
