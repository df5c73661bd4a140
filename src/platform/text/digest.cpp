/*
 * Hashes text, draws random bytes and writes bytes as hexadecimal. Hash and random results are raw
 * bytes that may contain zeros, and hex_lower gives them a printable form. When OpenSSL fails,
 * sha256 and random_bytes both take the reason from its error queue through openssl_error_text.
 */
#include "platform/text/digest.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace fennick::text {
namespace {

struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string openssl_error_text(const char* none) {
  // Takes the oldest entry off this thread's error queue; zero means the queue was empty, and the
  // caller's fallback text is used.
  unsigned long code = ERR_get_error();
  if (code == 0) return none;
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

}  // namespace

std::expected<std::string, std::string> sha256(std::initializer_list<std::string_view> parts) {
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  // Once a step has failed, ok stays false and the remaining parts are skipped.
  for (auto part : parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) {
    return std::unexpected(openssl_error_text("no error reported by the digest"));
  }
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xAF would be negative and index before the table; as
    // unsigned it gives "af".
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::expected<std::string, std::string> random_bytes(std::size_t count) {
  std::string raw(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(count)) != 1) {
    return std::unexpected(openssl_error_text("no error reported by the random source"));
  }
  return raw;
}

}  // namespace fennick::text
