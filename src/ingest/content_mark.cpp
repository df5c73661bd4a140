#include "ingest/content_mark.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace fennick::ingest {

namespace {

struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::expected<std::string, fs::Error> content_mark(const fs::ReadFile& file) {
  const std::uint64_t size = file.size();
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, kContentMarkSpan));
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size - head, kContentMarkSpan));
  std::vector<char> bytes(head + tail);
  if (auto read = file.read_exact_at(std::span(bytes).first(head), 0); !read) return std::unexpected(read.error());
  if (auto read = file.read_exact_at(std::span(bytes).subspan(head), size - tail); !read) {
    return std::unexpected(read.error());
  }
  std::array<unsigned char, 8> length{};
  for (std::size_t i = 0; i < length.size(); ++i) length[i] = static_cast<unsigned char>(size >> (8 * i));
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), length.data(), length.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &digest_length) != 1) {
    return std::unexpected(fs::Error{0, "the content digest could not be computed"});
  }
  std::string hex;
  for (unsigned int i = 0; i < digest_length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace fennick::ingest
