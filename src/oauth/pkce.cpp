/*
 * Prepares what one browser sign-in needs before the browser opens. A random token can serve as
 * verifier or as state; the challenge is derived from the verifier and travels in AuthorizeRequest
 * with the state and the loopback redirect. The verifier itself stays out of the URL, so the
 * caller has to keep it for the later code exchange.
 */
#include "oauth/pkce.hpp"

#include <fmt/format.h>

#include "platform/http/url.hpp"
#include "platform/text/digest.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::oauth {

// The size counts raw bytes, not characters: Base64 carries 6 bits per character, so 16 bytes (128
// bits) give 22 characters.
core::Result<std::string> random_token(std::size_t bytes) {
  auto raw = text::random_bytes(bytes);
  if (!raw) return core::fail(core::AppError::msg("random generation failed: " + raw.error()));
  return text::base64_encode(*raw, text::Base64Alphabet::UrlSafe);
}

std::string pkce_challenge(std::string_view verifier) {
  // SHA-256 of a short in-memory text cannot fail short of memory exhaustion.
  return text::base64_encode(text::sha256({verifier}).value_or(""), text::Base64Alphabet::UrlSafe);
}

std::string loopback_redirect_uri(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}", port); }

core::Result<std::string> authorize_url(std::string_view endpoint, const AuthorizeRequest& request) {
  // The parse result serves only as a check; the query is added to the endpoint text as given.
  if (auto parsed = http::parse_url(endpoint); !parsed) {
    return core::fail(core::AppError::msg("bad google endpoint: " + parsed.error()));
  }
  // S256 has to agree with the hash in pkce_challenge, or the code exchange fails.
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
