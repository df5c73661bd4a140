#include "oauth/pkce.hpp"

#include <array>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/http/url.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::oauth {
namespace {

std::string openssl_error_text() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "no error reported by the random source";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

}  // namespace

core::Result<std::string> random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (bytes > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    return core::fail(core::AppError::msg("random generation failed: " + openssl_error_text()));
  }
  return text::base64_encode(raw, text::Base64Alphabet::UrlSafe);
}

std::string pkce_challenge(std::string_view verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // SHA-256 of a short in-memory text cannot fail short of memory exhaustion.
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return text::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), length),
                             text::Base64Alphabet::UrlSafe);
}

std::string loopback_redirect_uri(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}", port); }

core::Result<std::string> authorize_url(std::string_view endpoint, const AuthorizeRequest& request) {
  if (auto parsed = http::parse_url(endpoint); !parsed) {
    return core::fail(core::AppError::msg("bad google endpoint: " + parsed.error()));
  }
  return http::with_query(endpoint, {
                                        {"client_id", request.client_id},
                                        {"redirect_uri", request.redirect_uri},
                                        {"response_type", "code"},
                                        {"scope", "openid email profile"},
                                        {"code_challenge", request.code_challenge},
                                        {"code_challenge_method", "S256"},
                                        {"state", request.state},
                                        {"access_type", "offline"},
                                        {"prompt", "select_account"},
                                    });
}

}  // namespace fennick::oauth
