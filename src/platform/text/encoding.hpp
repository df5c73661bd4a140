// URL and Base64 encodings shared by every caller of the service.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fennick::text {

// Percent-encodes one URL path segment: everything but the unreserved
// characters (A-Z a-z 0-9 - . _ ~) becomes %XX, "/" included, so an id can
// never reach another endpoint. Empty, "." and ".." are refused with a text
// that names the value, since no encoding makes them a harmless segment.
std::expected<std::string, std::string> encode_path_segment(std::string_view segment);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, as URL queries and form bodies use it:
// alphanumerics and * - . _ stay, a blank becomes "+", every other byte %XX.
std::string form_encode(std::string_view value);
// "k=v&k2=v2" in the order given.
std::string encode_query(const QueryPairs& pairs);
// The inverse of encode_query; malformed escapes are kept as they stand.
QueryPairs decode_query(std::string_view query);
std::string percent_decode(std::string_view value, bool plus_is_space);

// ASCII letter case only, whatever the C locale: header names, schemes,
// hosts, file extensions and level names are ASCII by definition.
std::string to_lower_ascii(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

enum class Base64Alphabet { Standard, UrlSafe };

// Standard: with "=" padding. UrlSafe: without padding (JSON Web Tokens, PKCE).
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet);
// Strict: only the alphabet's characters, padding exactly as the alphabet
// writes it, and unused trailing bits zero; anything else gives none.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet);

}  // namespace fennick::text
