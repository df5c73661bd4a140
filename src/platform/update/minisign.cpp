/*
 * Parses minisign key and signature files and verifies signed bytes that arrive in chunks. The
 * parsers check line counts, prefixes and decoded sizes before they copy fixed ranges into
 * PublicKey and Signature. StreamVerifier::start then checks the key id and the global signature
 * and sets up the state that update and finish share: a running BLAKE2b digest for prehashed
 * signatures, or a buffer of the whole input for legacy ones. The order is start, any number of
 * updates, then one finish, whose result alone says whether the bytes match.
 */
#include "platform/update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/text/encoding.hpp"

namespace fennick::update {
namespace {

// The trailing space belongs to the prefix: parse_signature cuts off exactly this length, and a
// byte too many or too few would change the signed comment.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Accepts LF and CRLF endings and a last line without one. Empty lines at the end are dropped so
// that the parsers can demand an exact count, while empty lines in between still count. The views
// point into the given text.
std::vector<std::string_view> lines_of(std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<std::string> decode(std::string_view text) {
  return text::base64_decode(text, text::Base64Alphabet::Standard);
}

// Copies N bytes without looking at the source's length, so callers must have checked the decoded
// size first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Ed25519 takes no separate digest, hence the null digest argument, and OpenSSL verifies it in one
// call over the whole message. That is why the legacy form has to be buffered. The signature must
// point to 64 bytes; any failure in OpenSSL counts as a mismatch.
bool ed25519_verify(const PublicKey& key, const std::uint8_t* signature, std::string_view message) {
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("the update public key is not a minisign public key"));
  }
  auto raw = decode(lines[1]);
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return std::unexpected(std::string("the update public key is not an Ed25519 minisign key"));
  }
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("the update's signature is not a minisign signature"));
  }
  auto raw = decode(lines[1]);
  auto global = decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is a bare 64.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return std::unexpected(std::string("the update's signature is malformed"));
  }
  Signature sig;
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "ED") {
    sig.algorithm = SignatureAlgorithm::Prehashed;
  } else if (algorithm == "Ed") {
    sig.algorithm = SignatureAlgorithm::Legacy;
  } else {
    return std::unexpected(std::string("the update's signature uses an unknown algorithm"));
  }
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

// Returns the first match. For "version", the field "version:0.4.0" gives "0.4.0", "versions:1" is
// passed over because a colon must follow the name, and "version:" gives an empty value rather
// than none. The result points into the comment and must not outlive it.
std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name) {
  constexpr std::string_view kApart = " \t";
  while (!comment.empty()) {
    const std::size_t start = comment.find_first_not_of(kApart);
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const std::string_view field = comment.substr(0, comment.find_first_of(kApart));
    comment.remove_prefix(field.size());
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return field.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::expected<PublicKey, std::string> public_key_from_base64(std::string_view text) {
  auto file = decode(text);
  if (!file) return std::unexpected(std::string("the update public key is not Base64"));
  return parse_public_key(*file);
}

std::expected<Signature, std::string> signature_from_base64(std::string_view text) {
  auto file = decode(text);
  if (!file) return std::unexpected(std::string("the update's signature is not Base64"));
  return parse_signature(*file);
}

// Whether blake is set decides the path in update() and finish(), so start() must set it for each
// prehashed signature and leave it null for legacy ones.
struct StreamVerifier::State {
  PublicKey key;
  Signature signature;
  MdCtx blake;          // prehashed: the running digest
  std::string bytes;    // legacy: the whole file
};

StreamVerifier::StreamVerifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header because unique_ptr needs the complete State to delete it. A
// moved-from verifier has no state, so update() and finish() must not be called on it.
StreamVerifier::StreamVerifier(StreamVerifier&&) noexcept = default;
StreamVerifier& StreamVerifier::operator=(StreamVerifier&&) noexcept = default;
StreamVerifier::~StreamVerifier() = default;

std::expected<StreamVerifier, std::string> StreamVerifier::start(const PublicKey& key, const Signature& signature) {
  // The key id is a plain label that anyone can copy; it gives a clear error early, while the
  // proof lies in the two signature checks.
  if (key.key_id != signature.key_id) {
    return std::unexpected(std::string("the update was signed with another key than this program trusts"));
  }
  // The trusted comment is signed together with the signature: an altered
  // comment (or a signature lifted from another file's) fails here.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  // The signed message is the 64 raw signature bytes followed directly by the comment text without
  // its prefix.
  global += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature.data(), global)) {
    return std::unexpected(std::string("the update's signature is not valid (trusted comment)"));
  }
  auto state = std::make_unique<State>(State{key, signature, nullptr, {}});
  if (signature.algorithm == SignatureAlgorithm::Prehashed) {
    state->blake.reset(EVP_MD_CTX_new());
    if (!state->blake || EVP_DigestInit_ex(state->blake.get(), EVP_blake2b512(), nullptr) != 1) {
      return std::unexpected(std::string("BLAKE2b-512 is not available"));
    }
  }
  return StreamVerifier(std::move(state));
}

std::expected<void, std::string> StreamVerifier::update(std::string_view chunk) {
  if (state_->blake) {
    if (EVP_DigestUpdate(state_->blake.get(), chunk.data(), chunk.size()) != 1) {
      return std::unexpected(std::string("hashing the update failed"));
    }
    return {};
  }
  // Checked before appending, so the buffer does not grow past the limit; exactly 512 MiB still
  // passes.
  if (state_->bytes.size() + chunk.size() > kLegacyMaxBytes) {
    return std::unexpected(std::string("the update is too large for its legacy signature"));
  }
  state_->bytes.append(chunk);
  return {};
}

// Call it once and last: it finalizes the digest context or moves the buffered bytes out, so
// neither can take more input afterwards.
std::expected<void, std::string> StreamVerifier::finish() {
  std::string message;
  if (state_->blake) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->blake.get(), digest, &length) != 1 || length != 64) {
      return std::unexpected(std::string("hashing the update failed"));
    }
    message.assign(reinterpret_cast<const char*>(digest), length);
  } else {
    message = std::move(state_->bytes);
  }
  if (!ed25519_verify(state_->key, state_->signature.signature.data(), message)) {
    return std::unexpected(std::string("the update's signature does not match the downloaded file"));
  }
  return {};
}

// For a legacy signature update() copies the bytes into the buffer, so the size limit holds here
// too.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view bytes) {
  auto verifier = StreamVerifier::start(key, signature);
  if (!verifier) return std::unexpected(verifier.error());
  if (auto put = verifier->update(bytes); !put) return put;
  return verifier->finish();
}

}  // namespace fennick::update
