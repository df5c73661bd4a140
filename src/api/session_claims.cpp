/*
 * Reads role and user id out of a dot-separated token. The section after the first dot is
 * base64-decoded and parsed as a JSON object, then checked for expiry, role and subject in that
 * order; whatever is missing or malformed yields no claims rather than an error. The role is
 * lower-cased through a small UTF-8 decoder and encoder, so that it can be compared without regard
 * to case.
 */
#include "api/session_claims.hpp"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "core/strict_json.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::api {
namespace {

// One code point from valid UTF-8 (the JSON reader checked it).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte tells how many bytes follow, and the mask drops its length bits. For C3 A9,
  // `extra` is 1, C3 & 1F gives 3, and (3 << 6) | 29 is E9, all in hex.
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += extra + 1;
  return cp;
}

// The reverse of next_code_point: E9 becomes C3 A9 again.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lower case by the C library's Unicode tables, whatever the process locale.
std::string lowercase(std::string_view text) {
  // Created once, on first use, and kept for the life of the process. If the locale cannot be made
  // the handle is null and the text comes back with its case unchanged.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  // Only a first guess, since a lower-case letter may take a different number of bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next_code_point(text, i);
    if (utf8) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    append_utf8(out, cp);
  }
  return out;
}

// `exp` counts only as a whole number that fits a signed 64-bit integer.
std::optional<std::int64_t> expiry_of(const nlohmann::json& payload) {
  auto it = payload.find("exp");
  if (it == payload.end()) return std::nullopt;
  // Has to come first: the library's is_number_integer is also true for unsigned values, and
  // reading a huge one as signed would wrap it.
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<SessionClaims> decode_session_claims(std::string_view token,
                                                   std::chrono::system_clock::time_point now) {
  std::size_t dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(dot + 1);
  // Cuts "h.p.s" down to "p"; a token with no second dot keeps all that follows the first.
  payload = payload.substr(0, payload.find('.'));
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  auto bytes = text::base64_decode(payload, text::Base64Alphabet::UrlSafe);
  if (!bytes) return std::nullopt;
  auto parsed = core::json::parse_tree(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& claims = *parsed;

  if (auto exp = expiry_of(claims)) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The skew ends a token early: were it 60 seconds, an `exp` of 1000 would be refused from 940
    // on. Without a usable `exp` this check is skipped.
    if (seconds + CLAIMS_EXPIRY_SKEW.count() >= *exp) return std::nullopt;
  }
  auto role = claims.find("role");
  // The role is required even when the caller wants only the user id, so token_user_id finds none
  // in a token that lacks it.
  if (role == claims.end() || !role->is_string()) return std::nullopt;
  auto sub = claims.find("sub");
  if (sub == claims.end()) return std::nullopt;
  std::string user_id;
  if (sub->is_string()) {
    user_id = sub->get<std::string>();
  } else if (sub->is_number()) {
    // A numeric subject is kept as its JSON text, so 42 and "42" give the same user id.
    user_id = sub->dump();
  } else {
    return std::nullopt;
  }
  return SessionClaims{lowercase(role->get<std::string>()), std::move(user_id)};
}

// send_once compares this with the account a call is bound to, so a token that yields no id cannot
// carry such a call.
std::optional<std::string> token_user_id(std::string_view token) {
  // Read as at the epoch: every expiry then lies ahead.
  auto claims = decode_session_claims(token, std::chrono::system_clock::time_point{});
  if (!claims) return std::nullopt;
  return std::move(claims->user_id);
}

}  // namespace fennick::api
