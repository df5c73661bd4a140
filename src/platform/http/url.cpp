/*
 * Parses, redacts, extends and vets URL text for transfers, using libcurl's URL API for the
 * parsing. parse_url is parse_location with an empty base, so absolute URLs and redirects go
 * through the same code. check_transfer_url builds on it: it looks at the parsed scheme and, for
 * plain http, asks is_loopback_host about the host. Error texts that quote a URL pass it through
 * redact_url first. redact_url and with_query work on the text alone, and no state is kept between
 * calls.
 */
#include "platform/http/url.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace fennick::http {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// libcurl allocates the string it returns, so it is copied and released here. A part the URL
// lacks, such as the query, makes curl_url_get fail and comes back as an empty string.
std::string take_part(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}


}  // namespace

std::string redact_url(std::string_view url) {
  std::size_t end = url.find_first_of("?#");
  std::string_view kept = url.substr(0, end);
  std::size_t scheme_end = kept.find("://");
  if (scheme_end == std::string_view::npos) return std::string(kept);
  std::size_t authority_start = scheme_end + 3;
  std::size_t authority_end = kept.find('/', authority_start);
  // Without a path authority_end is npos; the count is then still larger than what is left, and
  // substr stops at the end.
  std::string_view authority = kept.substr(authority_start, authority_end - authority_start);
  std::size_t at = authority.rfind('@');
  std::string out(kept.substr(0, authority_start));
  out += at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (authority_end != std::string_view::npos) out += kept.substr(authority_end);
  return out;
}

std::expected<UrlParts, std::string> parse_url(std::string_view url) { return parse_location({}, url); }

std::expected<UrlParts, std::string> parse_location(std::string_view base, std::string_view location) {
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) return std::unexpected("out of memory while parsing a URL");
  if (!base.empty() &&
      curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::unexpected("invalid URL \"" + redact_url(base) + "\"");
  }
  // A relative text is resolved against the base set above.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (base.empty() ? 0 : CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, std::string(location).c_str(), flags);
  if (code != CURLUE_OK) {
    return std::unexpected("invalid URL \"" + redact_url(location) + "\": " + curl_url_strerror(code));
  }
  UrlParts parts;
  parts.scheme = text::to_lower_ascii(take_part(handle.get(), CURLUPART_SCHEME));
  parts.host = take_part(handle.get(), CURLUPART_HOST);
  parts.path = take_part(handle.get(), CURLUPART_PATH);
  parts.query = take_part(handle.get(), CURLUPART_QUERY);
  char* port = nullptr;
  // CURLU_DEFAULT_PORT fills in the scheme's port, 443 for https. For a scheme libcurl has no port
  // for, the call fails and port stays 0.
  if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
    parts.port = std::atoi(port);
    curl_free(port);
  }
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  return parts;
}

// The host is lowered here because parse_location lowers only the scheme. A colon in the host
// marks IPv6, whose brackets parse_location removed.
std::string UrlParts::origin() const {
  const bool bracket = host.find(':') != std::string::npos;
  const std::string name = text::to_lower_ascii(host);
  return scheme + "://" + (bracket ? "[" + name + "]" : name) + ":" + std::to_string(port);
}

bool is_loopback_host(std::string_view host) {
  const std::string lower = text::to_lower_ascii(host);
  if (lower == "localhost" || lower == "::1") return true;
  // Four decimal octets, the first 127.
  if (!lower.starts_with("127.")) return false;
  int dots = 0;
  std::size_t digits = 0;
  for (char c : lower) {
    // Each dot closes a group of one to three digits, so "127..0.1" fails at the second dot. The
    // last group has no dot after it and is checked in the return.
    if (c == '.') {
      if (digits == 0 || digits > 3) return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0 && digits <= 3;
}

std::string with_query(std::string_view url, const text::QueryPairs& pairs) {
  // The fragment is split off before looking for "?", since a "?" after "#" belongs to the
  // fragment.
  std::size_t hash = url.find('#');
  std::string_view fragment = hash == std::string_view::npos ? "" : url.substr(hash);
  std::string_view rest = url.substr(0, hash);
  std::size_t question = rest.find('?');
  std::string_view base = rest.substr(0, question);
  std::string query(question == std::string_view::npos ? "" : rest.substr(question + 1));
  std::string added = text::encode_query(pairs);
  if (!query.empty() && !added.empty()) query += '&';
  query += added;
  std::string out(base);
  if (!query.empty()) out += "?" + query;
  out += fragment;
  return out;
}

std::expected<void, Error> check_transfer_url(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts) return std::unexpected(Error{ErrorKind::Builder, "error building request: " + parts.error(), {}});
  if (parts->scheme != "http" && parts->scheme != "https") {
    return std::unexpected(Error{ErrorKind::Builder,
                                 "error building request: URL scheme is not allowed (" + redact_url(url) + ")",
                                 {}});
  }
  // A presigned storage URL carries its credential in the query: in the clear
  // it may travel only within this machine.
  if (parts->scheme == "http" && !is_loopback_host(parts->host)) {
    return std::unexpected(Error{ErrorKind::Builder,
                                 "error building request: plain http is allowed only to this machine; use https (" +
                                     redact_url(url) + ")",
                                 {}});
  }
  return {};
}

}  // namespace fennick::http
