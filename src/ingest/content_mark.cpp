/*
 * Hashes a file's length together with its two ends, so the cost stays bounded however large the
 * file is.
 */
#include "ingest/content_mark.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/text/digest.hpp"

namespace fennick::ingest {

std::expected<std::string, fs::Error> content_mark(const fs::ReadFile& file) {
  const std::uint64_t size = file.size();
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, kContentMarkSpan));
  // The tail is cut from what the head left over, so the ranges never overlap: 100 KiB gives 64 +
  // 36 and is covered whole, 10 KiB gives 10 + 0.
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size - head, kContentMarkSpan));
  std::vector<char> bytes(head + tail);
  if (auto read = file.read_exact_at(std::span(bytes).first(head), 0); !read) return std::unexpected(read.error());
  if (auto read = file.read_exact_at(std::span(bytes).subspan(head), size - tail); !read) {
    return std::unexpected(read.error());
  }
  std::array<unsigned char, 8> length{};
  // Lowest byte first by shifting, so the mark doesn't depend on the machine's byte order.
  for (std::size_t i = 0; i < length.size(); ++i) length[i] = static_cast<unsigned char>(size >> (8 * i));
  auto digest = text::sha256({std::string_view(reinterpret_cast<const char*>(length.data()), length.size()),
                              std::string_view(bytes.data(), bytes.size())});
  if (!digest) return std::unexpected(fs::Error{0, "the content digest could not be computed"});
  return text::hex_lower(*digest);
}

}  // namespace fennick::ingest
