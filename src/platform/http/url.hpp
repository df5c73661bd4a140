// URL helpers of the HTTP client: the form of a URL that may be shown, the
// scheme and host check, and query pairs appended to a URL.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/http/error.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::http {

// The URL without user info, query and fragment: what error texts may show.
// Presigned storage URLs carry their credential in the query.
std::string redact_url(std::string_view url);

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6
  int port = 0;        // the scheme's default when the URL names none (0: unknown scheme)
  std::string path;    // as written, "/" at least
  std::string query;   // as written, without "?"; empty when there is none

  // "scheme://host:port": what decides whether two URLs share an origin.
  std::string origin() const;
};

// Parses an absolute URL without guessing a scheme; the failure text names
// the URL in its redacted form.
std::expected<UrlParts, std::string> parse_url(std::string_view url);
// A redirect's Location, which may be relative, resolved against the URL it
// answered, the way libcurl resolves it when it follows.
std::expected<UrlParts, std::string> parse_location(std::string_view base, std::string_view location);

// Only http and https go out, redirects included: a URL from the service or
// the interface must never make the client read a file or speak another
// protocol; plain http goes only to a loopback host. The failure is a Builder
// error whose text shows the redacted URL.
std::expected<void, Error> check_transfer_url(std::string_view url);

// "localhost", any 127.0.0.0/8 address and ::1.
bool is_loopback_host(std::string_view host);

// Appends the pairs, form-encoded, after any query the URL has; a URL whose
// query ends up empty keeps no "?". The fragment stays at the end.
std::string with_query(std::string_view url, const text::QueryPairs& pairs);

}  // namespace fennick::http
