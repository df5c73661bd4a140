// Keys and signatures made by the minisign tool itself, so the updater is
// checked against the format as the real signer writes it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text/encoding.hpp"

namespace fennick::testkit {

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_all(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string b64(std::string_view bytes) { return text::base64_encode(bytes, text::Base64Alphabet::Standard); }

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A key pair in `folder`, without a password.
class Signer {
 public:
  explicit Signer(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    std::string command = "minisign -G -W -p " + quoted(pub()) + " -s " + quoted(sec()) + " >/dev/null";
    ok_ = std::system(command.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  // Base64 of the public key file, as the build setting carries it.
  std::string public_key() const { return b64(read_all(pub())); }
  // The trusted comment the release signing writes: the package's version
  // among the tool's own fields.
  static std::string comment_for(const std::string& version) {
    return "timestamp:1\tfile:fennick\tversion:" + version;
  }
  // The signature file of `bytes` with `trusted` as its trusted comment:
  // prehashed, or the legacy form.
  std::string signature_file(std::string_view bytes, const std::string& trusted, bool legacy = false) const {
    auto file = folder_ / "package";
    write_all(file, bytes);
    std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(sec()) + " -m " +
                          quoted(file) + " -x " + quoted(folder_ / "package.sig") + " -t '" + trusted + "' >/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return read_all(folder_ / "package.sig");
  }
  // Base64 of the signature file of `bytes` released as `version`.
  std::string signature(std::string_view bytes, const std::string& version, bool legacy = false) const {
    return b64(signature_file(bytes, comment_for(version), legacy));
  }

 private:
  std::filesystem::path pub() const { return folder_ / "key.pub"; }
  std::filesystem::path sec() const { return folder_ / "key.sec"; }
  std::filesystem::path folder_;
  bool ok_ = false;
};

}  // namespace fennick::testkit
