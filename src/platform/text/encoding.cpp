/*
 * Turns bytes into text that fits URLs, form bodies or Base64, and back. The two URL encoders
 * share the ASCII test and the escape writer, and the query functions are built on the
 * single-value ones. Bad input is treated differently on the way back: percent_decode keeps it,
 * base64_decode refuses the whole text. The URL code works byte by byte, so a multi-byte UTF-8
 * character becomes one escape per byte.
 */
#include "platform/text/encoding.hpp"

#include <array>
#include <cstdint>

namespace fennick::text {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The high four bits pick the first digit and the low four the second, so '/' (0x2F) gives "%2F".
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Returns -1 for a character that is no hexadecimal digit; percent_decode tests for it before it
// combines two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts an alphabet: the entry at a character's byte is its 6-bit value, so 'B' gives 1, and -1
// marks bytes outside the alphabet.
std::array<int, 256> reverse_table(std::string_view alphabet) {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  return table;
}

}  // namespace

std::expected<std::string, std::string> encode_path_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") {
    return std::unexpected("invalid id \"" + std::string(segment) +
                           "\": an id must not be empty, \".\" or \"..\"");
  }
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

namespace {
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower_char(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  }
  return true;
}

std::string form_encode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string encode_query(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // The '=' is written even for an empty key and value, so out is non-empty after the first pair
    // and this test places every separator.
    if (!out.empty()) out += '&';
    out += form_encode(key);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

// Unescapes in a single pass, so decoded text is not read again: "%2541" gives "%41", not "A". A
// '%' without two hexadecimal digits behind it is copied, so "100%" stays as it is.
std::string percent_decode(std::string_view value, bool plus_is_space) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits at '&' and at the first '=' before decoding, so an escaped "%26" or "%3D" stays inside
// its key or value. "a=1&&b" gives (a, 1) and (b, empty), and repeated keys are kept in order.
QueryPairs decode_query(std::string_view query) {
  QueryPairs pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    pairs.emplace_back(percent_decode(key, true), percent_decode(value, true));
  }
  return pairs;
}

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet) {
  std::string_view chars = alphabet == Base64Alphabet::Standard ? kStandard : kUrlSafe;
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    out += chars[(n >> 6) & 63];
    out += chars[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and two bytes give three, with the missing low bits
  // zero: "M" becomes "TQ", followed by "==" in the standard alphabet.
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    if (rest == 2) out += chars[(n >> 6) & 63];
    if (alphabet == Base64Alphabet::Standard) out.append(3 - rest, '=');
  }
  return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are there. "TWE=" gives "Ma", while
// "TWF=" is refused because its two spare bits are 01. Empty text gives an empty string, not none.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  static const auto standard = reverse_table(kStandard);
  static const auto url_safe = reverse_table(kUrlSafe);
  const auto& table = alphabet == Base64Alphabet::Standard ? standard : url_safe;

  if (alphabet == Base64Alphabet::Standard) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two padding signs are removed; a further '=' stays in the text and fails the table
    // lookup.
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
  }
  // A single character beyond whole groups carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int v = table[c];
    if (v < 0) return std::nullopt;
    // Old bits fall off the top of the 32 bits without effect, since fewer than 8 are still unread
    // between characters.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, or two texts would decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace fennick::text
