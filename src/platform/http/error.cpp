/*
 * Gives each error kind a fixed name and builds the decoding failure, whose message stays the same
 * while the cause goes into `detail`.
 */
#include "platform/http/error.hpp"

namespace fennick::http {

const char* to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Builder: return "Builder";
    case ErrorKind::Connect: return "Connect";
    case ErrorKind::Timeout: return "Timeout";
    case ErrorKind::Request: return "Request";
    case ErrorKind::Body: return "Body";
    case ErrorKind::Decode: return "Decode";
    case ErrorKind::Cancelled: return "Cancelled";
    case ErrorKind::Other: return "Other";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "Other";
}

Error decode_error(std::string detail) {
  return Error{ErrorKind::Decode, "error decoding response body", std::move(detail)};
}

}  // namespace fennick::http
