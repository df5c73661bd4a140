/*
 * Builds texts for ids and times, and makes arbitrary bytes readable as UTF-8. Both time formats
 * share split_utc and date_time and differ in fraction and zone suffix. short_prefix,
 * is_valid_utf8 and path_text all rest on utf8_lossy. Trimming returns a view into the caller's
 * buffer, which must outlive the result.
 */
#include "platform/text/ids.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>
#include <ctime>
#include <stdexcept>

namespace fennick::text {

std::string uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    throw std::runtime_error("random source unavailable");
  }
  // The version fills the high half of byte 6 and the variant the top two bits of byte 8, so the
  // third group starts with 4 and the fourth with 8, 9, a or b; the other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
                     "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                     b[12], b[13], b[14], b[15]);
}

namespace {

struct Split {
  std::tm tm{};
  long long nanos = 0;
};

Split split_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  long long secs = ns / 1'000'000'000;
  long long frac = ns % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder. One
  // nanosecond before the epoch gives 0 and -1, and borrowing a second makes that -1 and
  // 999999999.
  if (frac < 0) {
    frac += 1'000'000'000;
    secs -= 1;
  }
  Split s;
  std::time_t t = static_cast<std::time_t>(secs);
  gmtime_r(&t, &s.tm);
  s.nanos = frac;
  return s;
}

std::string date_time(const std::tm& tm) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  Split s = split_utc(when);
  std::string out = date_time(s.tm);
  // Tries the coarsest unit first: 500 ms gives ".500", while 1500 ns needs ".000001500". Because
  // '+' sorts before '.' and before digits, a shorter fraction sorts ahead of a longer one that
  // extends it.
  if (s.nanos == 0) {
  } else if (s.nanos % 1'000'000 == 0) {
    out += fmt::format(".{:03}", s.nanos / 1'000'000);
  } else if (s.nanos % 1'000 == 0) {
    out += fmt::format(".{:06}", s.nanos / 1'000);
  } else {
    out += fmt::format(".{:09}", s.nanos);
  }
  return out + "+00:00";
}

std::string rfc3339_micros_z(std::chrono::system_clock::time_point when) {
  Split s = split_utc(when);
  // The fraction is cut, not rounded: 1999 ns gives ".000001".
  return fmt::format("{}.{:06}Z", date_time(s.tm), s.nanos / 1'000);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte, which excludes
    // overlong forms, surrogates and code points above U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    // Counts the lead byte itself, so the loop moves on even from a byte that can start no
    // sequence.
    std::size_t good = 1;
    if (len > 0) {
      while (good < len && i + good < n) {
        unsigned char cc = p[i + good];
        unsigned char l = good == 1 ? lo : 0x80, h = good == 1 ? hi : 0xBF;
        if (cc < l || cc > h) break;
        ++good;
      }
    }
    if (len > 0 && good == len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // This is U+FFFD. E2 82 followed by 'A' yields one replacement and then 'A', because the
      // byte that broke the sequence is read again as a start.
      out += "\xEF\xBF\xBD";
      i += good;  // a truncated sequence is one replacement
    }
  }
  return out;
}

// Replaces invalid bytes first, so each replacement counts as one character. With max_chars 2,
// "abc" reaches a third lead byte and becomes "ab…", while "ab" comes back whole.
std::string short_prefix(std::string_view text, std::size_t max_chars) {
  std::string valid = utf8_lossy(text);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Counts lead bytes only, so the cut falls between characters.
    if ((static_cast<unsigned char>(valid[i]) & 0xC0) != 0x80 && chars++ == max_chars) {
      return valid.substr(0, i) + "…";
    }
  }
  return valid;
}

// Valid sequences are copied unchanged, so equality means nothing was replaced; a genuine U+FFFD
// in the input passes.
bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

namespace {

// Length of the Unicode White_Space character at the front of text, or 0.
std::size_t space_at_front(std::string_view t) {
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  if (t.empty()) return 0;
  unsigned char c = u(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // The size is tested before the further bytes are read, so a sequence cut off by the end of the
  // text is no space.
  if (t.size() >= 2 && c == 0xC2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;
  if (t.size() >= 3 && c == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;
  if (t.size() >= 3 && c == 0xE2 && u(1) == 0x80 &&
      ((u(2) >= 0x80 && u(2) <= 0x8A) || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF))
    return 3;
  if (t.size() >= 3 && c == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;
  if (t.size() >= 3 && c == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;
  return 0;
}

// Tries tails of one to three bytes and wants a space that fills the whole tail: in " a" the front
// test finds 1 of 2 bytes, which does not count.
std::size_t space_at_back(std::string_view t) {
  for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len) {
    std::string_view tail = t.substr(t.size() - len);
    if (space_at_front(tail) == len) return len;
  }
  return 0;
}

}  // namespace

// Text of nothing but spaces is used up by the first loop, and the second stops at once on the
// empty view.
std::string_view trim_unicode(std::string_view text) {
  while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

}  // namespace fennick::text
