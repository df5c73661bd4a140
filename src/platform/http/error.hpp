// Transport and decoding failures of the HTTP client, as values the callers can inspect.
#pragma once

#include <string>

namespace fennick::http {

// What went wrong, coarse enough for retry decisions (the upload engine asks
// whether a failure was a time-out, a refused connection or a broken send).
enum class ErrorKind {
  Builder,    // the request could not be built (bad URL, scheme not allowed)
  Connect,    // no connection could be made
  Timeout,    // the request's or the connection's time-out ran out
  Request,    // the request body could not be sent
  Body,       // the answer's body broke off or could not be read
  Decode,     // the answer's body is not the expected JSON
  Cancelled,  // the caller cancelled the request
  Other,
};

// The message never carries a URL's query: presigned URLs are credentials.
struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  // More about the cause for developers (a JSON reader's complaint); never
  // part of the display text, and like the message free of any URL query.
  std::string detail;

  bool is_timeout() const { return kind == ErrorKind::Timeout; }
  bool is_connect() const { return kind == ErrorKind::Connect; }
  bool is_request() const { return kind == ErrorKind::Request; }
  bool is_body() const { return kind == ErrorKind::Body; }
  bool is_decode() const { return kind == ErrorKind::Decode; }
  bool is_cancelled() const { return kind == ErrorKind::Cancelled; }
};

const char* to_string(ErrorKind kind);

// The decoding failure every typed read reports: "error decoding response body".
Error decode_error(std::string detail);

}  // namespace fennick::http
