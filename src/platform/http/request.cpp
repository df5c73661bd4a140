/*
 * Builds a request through chained setters and reads headers and body out of a response. Each
 * setter returns the request even after a refusal, so a chain runs to its end and the failure
 * waits in `build_error`. Headers are appended, not replaced, and lookups return the first match.
 * The two body setters clear each other's fields, so the later call decides the body.
 */
#include "platform/http/request.hpp"

#include "platform/text/encoding.hpp"


namespace fennick::http {
namespace {

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != ':';
  });
}

// Bytes from 0x80 up pass, so UTF-8 text is accepted. As a signed char they would be negative and
// count as below 0x20.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// libcurl builds a request of at most 1 MiB and says only "Out of memory"
// beyond it; a value this long is no header any service of ours takes.
constexpr std::size_t kMaxHeaderValue = std::size_t{64} << 10;
constexpr std::size_t kShownNameBytes = 40;

// A refused name as it may be shown: printable ASCII, cut short.
std::string shown_name(std::string_view name) {
  std::string out;
  // A 50-byte name gives 40 characters and "..."; a refused multi-byte character gives one '?' per
  // byte.
  for (unsigned char c : name.substr(0, kShownNameBytes)) out += (c > 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  if (name.size() > kShownNameBytes) out += "...";
  return out;
}

Error builder_error(std::string why) { return Error{ErrorKind::Builder, "error building request: " + why, {}}; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) { return text::iequals_ascii(a, b); }

Request& Request::header(std::string name, std::string value, bool sensitive) {
  if (!valid_header_name(name)) {
    return fail(builder_error("the header name \"" + shown_name(name) +
                              "\" is empty or holds a space, colon or control character"));
  }
  // The value is never repeated: it may be a credential.
  if (!valid_header_value(value)) {
    return fail(builder_error("the value of header " + name + " holds a line break or control character"));
  }
  // Exactly 65536 bytes still pass; 65537 are refused.
  if (value.size() > kMaxHeaderValue) {
    return fail(builder_error("the value of header " + name + " is too long (" + std::to_string(value.size()) +
                              " bytes, at most " + std::to_string(kMaxHeaderValue) + ")"));
  }
  headers.push_back(Header{std::move(name), std::move(value), sensitive});
  return *this;
}

Request& Request::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token), true);
}

Request& Request::set_body(std::string bytes, std::string_view content_type) {
  // Read before the move, which leaves `bytes` with unspecified content.
  body_length = bytes.size();
  body = std::move(bytes);
  body_reader = nullptr;
  body_rewind = nullptr;
  if (!content_type.empty()) header("Content-Type", std::string(content_type));
  return *this;
}

Request& Request::stream_body(BodyReader reader, std::uint64_t length, BodyRewind rewind) {
  body.reset();
  body_reader = std::move(reader);
  body_rewind = std::move(rewind);
  body_length = length;
  return *this;
}

Request& Request::cancel_on(runtime::CancellationToken token) {
  cancel_tokens.push_back(std::move(token));
  return *this;
}

Request& Request::fail(Error error) {
  if (!build_error) build_error = std::move(error);
  return *this;
}

// The view points into `headers`: adding a header or changing the value can leave it dangling.
std::optional<std::string_view> Request::header_value(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// The error is copied, so asking again gives it again, and the part of the body that arrived stays
// in `body`. After a success the body is moved from, so call this once.
std::expected<std::string, Error> Response::take_body() {
  if (body_error) return std::unexpected(*body_error);
  return std::move(body);
}

}  // namespace fennick::http
