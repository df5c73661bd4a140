// Signatures in minisign's format (Ed25519): the public key, the signature
// file, and a verifier that takes the signed bytes as they stream in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fennick::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
  Legacy,     // "Ed": Ed25519 over the file itself
  Prehashed,  // "ED": Ed25519 over the file's BLAKE2b-512 digest
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// The two-line key file ("untrusted comment: ...", then the key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view file);
// The four-line signature file.
std::expected<Signature, std::string> parse_signature(std::string_view file);
// The same, each given as Base64 of the whole file (how the configuration and
// the update manifest carry them).
std::expected<PublicKey, std::string> public_key_from_base64(std::string_view text);
std::expected<Signature, std::string> signature_from_base64(std::string_view text);

// The value of field `name` in a trusted comment made of "name:value" fields
// apart by tabs or spaces, as the signing tool writes them
// ("timestamp:1734000000\tfile:fennick\tversion:0.4.0"); none when absent.
std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name);

// The legacy form needs the whole file in memory to verify it; beyond this
// a package must be signed prehashed.
inline constexpr std::uint64_t kLegacyMaxBytes = std::uint64_t{512} << 20;

// Checks a signature over bytes handed in chunk by chunk. The key id and the
// global signature over the trusted comment are checked before the bytes, so
// a refused signature fails at once; finish() tells whether the bytes match.
class StreamVerifier {
 public:
  static std::expected<StreamVerifier, std::string> start(const PublicKey& key, const Signature& signature);
  StreamVerifier(StreamVerifier&&) noexcept;
  StreamVerifier& operator=(StreamVerifier&&) noexcept;
  ~StreamVerifier();

  std::expected<void, std::string> update(std::string_view chunk);
  std::expected<void, std::string> finish();

 private:
  struct State;
  explicit StreamVerifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The whole check over bytes already in memory.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view bytes);

}  // namespace fennick::update
