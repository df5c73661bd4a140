#include "platform/fs/range_body.hpp"

#include <algorithm>

namespace fennick::fs {

RangeBody range_body(std::shared_ptr<const ReadFile> file, std::uint64_t offset, std::uint64_t length) {
  // The position is shared by the reader and its rewind only; the client
  // calls both from the one thread that reads this transfer's body.
  auto done = std::make_shared<std::uint64_t>(0);
  RangeBody body;
  body.length = length;
  body.read = [file, offset, length, done](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
    const std::uint64_t left = length - *done;
    if (left == 0) return 0;
    buffer = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
    auto got = file->read_at(buffer, offset + *done);
    if (!got) return std::unexpected(std::move(got.error().text));
    // The file ended inside the window: it was cut short after it was measured.
    if (*got == 0) return std::unexpected(std::string(kEarlyEof));
    *done += *got;
    return *got;
  };
  body.rewind = [done] {
    *done = 0;
    return true;
  };
  return body;
}

http::Request& stream_range(http::Request& request, std::shared_ptr<const ReadFile> file, std::uint64_t offset,
                            std::uint64_t length) {
  RangeBody body = range_body(std::move(file), offset, length);
  request.stream_body(std::move(body.read), body.length, std::move(body.rewind));
  return request;
}

}  // namespace fennick::fs
