/*
 * Reads an update manifest and orders semantic versions. parse_manifest checks the JSON body step
 * by step, runs its version through parse_semver and picks the entry of the target it is given.
 * parse_semver admits numeric identifiers only without leading zeros, and compare depends on that
 * to rank them without converting them. Failures come back as texts that fit into a caller's
 * sentence, and no state is kept between calls.
 */
#include "platform/update/manifest.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <tuple>

namespace fennick::update {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0" passes and "01" does not. A number too large for 64 bits fails through from_chars' error
// code instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one; parse_semver's
// checks then refuse them. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(by);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool valid_identifier(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  }
  return !(all_digits(id) && id.size() > 1 && id[0] == '0');
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  // Without leading zeros the longer number is the larger, and equal lengths order as text: "9" is
  // below "10" by size, at any length and with no overflow.
  if (an && bn) return a.size() != b.size() ? a.size() <=> b.size() : a <=> b;
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

std::string text_at(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  const std::string shown(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  SemVer v;
  v.text = std::string(text);
  // The build text is cut before the dash is sought, so the dash in "1.2.3+a-b" starts no
  // pre-release.
  std::string_view core = text.substr(0, text.find('+'));
  if (core.size() != text.size() && text.substr(core.size() + 1).empty()) {
    return std::unexpected("invalid version \"" + shown + "\"");
  }
  std::size_t dash = core.find('-');
  // Only the first dash separates: "1.0.0-rc-1" has the single identifier "rc-1".
  if (dash != std::string_view::npos) {
    for (auto id : split(core.substr(dash + 1), '.')) {
      if (!valid_identifier(id)) return std::unexpected("invalid version \"" + shown + "\"");
      v.pre.emplace_back(id);
    }
    core = core.substr(0, dash);
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::unexpected("invalid version \"" + shown + "\"");
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = number(numbers[i]);
    if (!n) return std::unexpected("invalid version \"" + shown + "\"");
    *fields[i] = *n;
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list wins: "beta" is below "beta.1".
  return a.pre.size() <=> b.pre.size();
}

// Chosen when the program is built, so a 32-bit build asks for the 32-bit package even on a 64-bit
// system.
std::string platform_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::expected<Manifest, std::string> parse_manifest(std::string_view body, std::string_view target) {
  // With exceptions off, malformed JSON gives a discarded value, which the object check below
  // refuses.
  nlohmann::json raw = nlohmann::json::parse(body, nullptr, false);
  if (!raw.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
  auto version = raw.find("version");
  if (version == raw.end() || !version->is_string()) {
    return std::unexpected(std::string("the update manifest has no version"));
  }
  auto parsed = parse_semver(version->get<std::string>());
  if (!parsed) return std::unexpected("the update manifest has an " + parsed.error());
  auto platforms = raw.find("platforms");
  // contains() has to come before the index: on a non-const object, operator[] would insert a
  // missing key as null.
  if (platforms == raw.end() || !platforms->is_object() || !platforms->contains(target) ||
      !(*platforms)[std::string(target)].is_object()) {
    return std::unexpected("the update manifest has no entry for " + std::string(target));
  }
  const auto& entry = (*platforms)[std::string(target)];
  Manifest manifest{*parsed, text_at(raw, "notes"), text_at(raw, "pub_date"), text_at(entry, "url"),
                    text_at(entry, "signature"), raw};
  if (manifest.url.empty() || manifest.signature.empty()) {
    return std::unexpected("the update manifest's entry for " + std::string(target) + " needs a url and a signature");
  }
  return manifest;
}

}  // namespace fennick::update
