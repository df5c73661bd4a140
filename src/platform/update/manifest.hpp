// The update manifest ("version", "notes", "pub_date", "platforms") and the
// version rule: only a newer release is offered.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fennick::update {

// A semantic version: three numbers, an optional pre-release ("-beta.2") and
// build text ("+abc", ignored when comparing). A leading "v" is allowed.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty: a release
  std::string text;              // as written, without the "v"
};
std::expected<SemVer, std::string> parse_semver(std::string_view text);
// Precedence: numbers first, a pre-release below its release, identifiers
// compared numerically when both are numbers, else as text.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

// The platform entry this program looks for, e.g. "linux-x86_64".
std::string platform_target();

struct Manifest {
  SemVer version;
  std::string notes;
  std::string pub_date;
  std::string url;        // of this platform's package
  std::string signature;  // Base64 of the package's minisign signature file
  nlohmann::json raw;     // the manifest as served
};

// Reads the manifest and picks the entry of `target`; a manifest without one
// is an error naming the target.
std::expected<Manifest, std::string> parse_manifest(std::string_view body, std::string_view target);

}  // namespace fennick::update
