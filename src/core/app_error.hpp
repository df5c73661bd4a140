// The one error type of the back-end client, the catalog and the upload engine.
// Its display texts are read by the web interface, so they are a contract.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>

#include "platform/http/error.hpp"

namespace fennick::core {

struct DbError {
  int code = 0;  // SQLite's extended result code, 0 when not from SQLite
  std::string message;
};

struct IoError {
  std::error_code code;
  std::string message;  // what failed and on which file, with the system's reason
};

struct JsonError {
  std::string message;
};

class AppError {
 public:
  enum class Kind {
    AuthExpired,
    NotPhotographer,
    Forbidden,
    Backend,
    Transient,
    Http,
    Db,
    Keychain,
    Io,
    Json,
    Msg,
  };

  static AppError auth_expired() { return AppError(Kind::AuthExpired, Empty{}); }
  static AppError not_photographer() { return AppError(Kind::NotPhotographer, Empty{}); }
  static AppError forbidden(std::string body) { return AppError(Kind::Forbidden, std::move(body)); }
  static AppError backend(std::uint16_t status, std::string body) {
    return AppError(Kind::Backend, BackendPayload{status, std::move(body)});
  }
  static AppError transient(std::string text) { return AppError(Kind::Transient, std::move(text)); }
  static AppError http(http::Error error) { return AppError(Kind::Http, std::move(error)); }
  static AppError db(DbError error) { return AppError(Kind::Db, std::move(error)); }
  static AppError keychain(std::string text) { return AppError(Kind::Keychain, std::move(text)); }
  static AppError io(IoError error) { return AppError(Kind::Io, std::move(error)); }
  static AppError io(std::error_code code, std::string message) {
    return io(IoError{code, std::move(message)});
  }
  static AppError json(JsonError error) { return AppError(Kind::Json, std::move(error)); }
  static AppError json(std::string message) { return json(JsonError{std::move(message)}); }
  static AppError msg(std::string text) { return AppError(Kind::Msg, std::move(text)); }

  AppError(AppError&&) noexcept = default;
  AppError& operator=(AppError&&) noexcept = default;
  AppError(const AppError&) = delete;
  AppError& operator=(const AppError&) = delete;

  Kind kind() const { return kind_; }
  bool is(Kind kind) const { return kind_ == kind; }

  // The display text handed to the interface.
  std::string to_string() const;
  // Variant name and payloads, for developer messages and logs.
  std::string debug() const;

  // Payload access; each returns null/0 when the variant carries no such payload.
  std::uint16_t status() const;               // Backend
  const std::string* text() const;            // Forbidden, Backend body, Transient, Keychain, Msg
  const http::Error* http_error() const;      // Http
  const DbError* db_error() const;            // Db
  const IoError* io_error() const;            // Io
  const JsonError* json_error() const;        // Json
  // The wrapped error's message for the variants that own another error.
  const std::string* cause() const;

  // An explicit copy, for the few places that must hand one failure to several waiters.
  AppError clone() const { return AppError(kind_, payload_); }

 private:
  struct Empty {};
  struct BackendPayload {
    std::uint16_t status;
    std::string body;
  };
  using Payload =
      std::variant<Empty, std::string, BackendPayload, http::Error, DbError, IoError, JsonError>;

  AppError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

const char* kind_name(AppError::Kind kind);

template <class T>
using Result = std::expected<T, AppError>;

// Shorthand for returning a failure from a function that yields Result<T>.
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace fennick::core
