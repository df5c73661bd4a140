// Path segments, query encoding, Base64, ids, time texts, lossy UTF-8 and SHA-256.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "platform/text/digest.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::text {
namespace {

TEST(TextTest, PathSegmentEncodesOrRefuses) {
  struct Case {
    std::string in;
    std::string out;  // empty: refused
  };
  // A slash becomes %2F, so a value cannot add segments to the path. Bytes outside ASCII are
  // encoded one by one, as in C3 A9 to %C3%A9. Dots need no escape, yet "." and ".." alone would
  // be resolved away as path steps, so they are refused like the empty text; "..." is an ordinary
  // name.
  Case cases[] = {
      {"42", "42"},
      {"a-b_c.d~e", "a-b_c.d~e"},
      {"../photographers/me", "..%2Fphotographers%2Fme"},
      {"1/media/batch-delete", "1%2Fmedia%2Fbatch-delete"},
      {"a b?c#d%e", "a%20b%3Fc%23d%25e"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"...", "..."},
      {"", ""},
      {".", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    auto got = encode_path_segment(c.in);
    if (c.out.empty()) {
      EXPECT_FALSE(got.has_value()) << c.in;
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.out);
    }
  }
}

TEST(TextTest, QueryEncodingRoundTrips) {
  QueryPairs pairs{{"limit", "50"}, {"q", "a b&c=d"}, {"name", "caf\xC3\xA9*-._~"}};
  std::string query = encode_query(pairs);
  // Form encoding differs from the path segments above: a space becomes "+" instead of %20, and
  // "~" is escaped while "*" is kept.
  EXPECT_EQ(query, "limit=50&q=a+b%26c%3Dd&name=caf%C3%A9*-._%7E");
  // The "&" and "=" inside a value were escaped, so "a b&c=d" comes back as one value and not as
  // two pairs.
  EXPECT_EQ(decode_query(query), pairs);
  EXPECT_EQ(encode_query({}), "");
}

TEST(TextTest, Base64BothAlphabetsStrict) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url_safe;
  };
  // The last row reaches both places where the alphabets differ: FB FF FE splits into the six-bit
  // values 62, 63, 63, 62, which is "+//+" in one and "-__-" in the other.
  Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes, Base64Alphabet::Standard), c.standard);
    EXPECT_EQ(base64_encode(c.bytes, Base64Alphabet::UrlSafe), c.url_safe);
    EXPECT_EQ(base64_decode(c.standard, Base64Alphabet::Standard), c.bytes);
    EXPECT_EQ(base64_decode(c.url_safe, Base64Alphabet::UrlSafe), c.bytes);
  }
  // Padding is required here. "Zh==" fails because "h" is 33, binary 100001, and its low four bits
  // belong to no byte; "g" is 32 and leaves them zero. Refusing such leftovers gives each byte
  // string a single text.
  for (std::string bad : {"Zg", "Zg=", "Z===", "Zh==", "Zm9v\n", "-__-"}) {
    EXPECT_FALSE(base64_decode(bad, Base64Alphabet::Standard).has_value()) << bad;
  }
  // The URL-safe form takes no padding, and a single character carries only six bits, too few for
  // a byte.
  for (std::string bad : {"Zg==", "Z", "Zh", "+//+"}) {
    EXPECT_FALSE(base64_decode(bad, Base64Alphabet::UrlSafe).has_value()) << bad;
  }
}

TEST(TextTest, UuidsAreVersion4AndDistinct) {
  // The fixed 4 is the version, and 8, 9, a or b is the variant, whose top two bits are 10.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TextTest, TimeTextsUseShortestExactFractionAndSortAsTimes) {
  using namespace std::chrono;
  sys_seconds base = sys_days{2026y / January / 31} + 9h + 15min + 2s;
  EXPECT_EQ(rfc3339_utc(base), "2026-01-31T09:15:02+00:00");
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 120 ms gives ".120", and 5
  // ns needs all nine.
  EXPECT_EQ(rfc3339_utc(base + 120ms), "2026-01-31T09:15:02.120+00:00");
  EXPECT_EQ(rfc3339_utc(base + 123456us), "2026-01-31T09:15:02.123456+00:00");
  EXPECT_EQ(rfc3339_utc(base + 5ns), "2026-01-31T09:15:02.000000005+00:00");
  // Digits past the microsecond are cut, not rounded; rounding 123456789 ns would end in 123457.
  EXPECT_EQ(rfc3339_micros_z(base + 123456789ns), "2026-01-31T09:15:02.123456Z");

  // Texts of different lengths still sort as times, because "+" comes before both "." and the
  // digits: "02+" precedes "02.123+", which precedes "02.123456+".
  std::vector<system_clock::time_point> times{base + 1s,  base + 500ms, base,
                                              base + 123456us, base + 123ms, base + 999999999ns};
  std::vector<std::string> texts;
  for (auto t : times) texts.push_back(rfc3339_utc(t));
  std::sort(times.begin(), times.end());
  std::sort(texts.begin(), texts.end());
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(texts[i], rfc3339_utc(times[i]));
}

TEST(TextTest, LossyUtf8ReplacesEachBadSequence) {
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // ED cannot be followed by A0, so each of the three bytes is replaced by itself, while the
  // cut-short E2 82 below is a valid beginning and gets one replacement.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a lone surrogate
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");                             // cut short
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x93\xB7"), "\xF0\x9F\x93\xB7");
}

TEST(TextTest, UnicodeTrim) {
  EXPECT_EQ(trim_unicode("  id \t"), "id");
  // A no-break space and an ideographic space stand before the text, an em space after it.
  EXPECT_EQ(trim_unicode("\xC2\xA0\xE3\x80\x80id\xE2\x80\x83"), "id");
  EXPECT_TRUE(is_blank(" \n\xC2\xA0"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(TextTest, Sha256OfPartsIsTheDigestOfTheirJoinAndRandomBytesCountRight) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(hex_lower(*sha256({"abc"})), abc);
  // Only the joined bytes count: an empty part adds nothing, and where the parts are divided
  // leaves no trace in the digest.
  EXPECT_EQ(hex_lower(*sha256({"a", "", "bc"})), abc);
  EXPECT_EQ(hex_lower(*sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The length is given because the first byte is a NUL, which would end the literal at once.
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
  EXPECT_EQ(random_bytes(0)->size(), 0u);
  EXPECT_EQ(random_bytes(33)->size(), 33u);
  EXPECT_NE(*random_bytes(16), *random_bytes(16));
}

}  // namespace
}  // namespace fennick::text
