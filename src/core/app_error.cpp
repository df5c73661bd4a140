/*
 * Turns an AppError into text and gives typed access to what it carries. The factories in the
 * class pair each kind with one payload alternative, and to_string rests on that pairing: it picks
 * by kind, then dereferences text() or cause() with no null check. debug goes by the alternative
 * the variant holds and takes just the name from the kind. The accessors lend pointers into the
 * error's own payload.
 */
#include "core/app_error.hpp"

#include <fmt/format.h>

namespace fennick::core {

const char* kind_name(AppError::Kind kind) {
  using K = AppError::Kind;
  switch (kind) {
    case K::AuthExpired: return "AuthExpired";
    case K::NotPhotographer: return "NotPhotographer";
    case K::Forbidden: return "Forbidden";
    case K::Backend: return "Backend";
    case K::Transient: return "Transient";
    case K::Http: return "Http";
    case K::Db: return "Db";
    case K::Keychain: return "Keychain";
    case K::Io: return "Io";
    case K::Json: return "Json";
    case K::Msg: return "Msg";
  }
  // Reached only by a value that matches no enumerator; each listed kind has returned above.
  return "Msg";
}

std::string AppError::to_string() const {
  using K = Kind;
  switch (kind_) {
    case K::AuthExpired: return "authentication expired";
    case K::NotPhotographer: return "this account is not a photographer account";
    case K::Forbidden: return "forbidden: " + *text();
    case K::Backend: return fmt::format("backend {}: {}", status(), *text());
    case K::Transient: return "transient: " + *text();
    case K::Http: return "network error: " + *cause();
    case K::Db: return "database error: " + *cause();
    case K::Keychain: return "keychain error: " + *text();
    case K::Io: return "io error: " + *cause();
    case K::Json: return "serialization error: " + *cause();
    case K::Msg: return *text();
  }
  return {};
}

std::string AppError::debug() const {
  const char* name = kind_name(kind_);
  return std::visit(
      [&](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Empty>) {
          return name;
        } else if constexpr (std::is_same_v<P, std::string>) {
          // The debug format quotes and escapes the text, so a line break inside a message does
          // not break the log entry.
          return fmt::format("{}({:?})", name, p);
        } else if constexpr (std::is_same_v<P, BackendPayload>) {
          return fmt::format("{}({}, {:?})", name, p.status, p.body);
        } else if constexpr (std::is_same_v<P, http::Error>) {
          return fmt::format("{}(Error {{ kind: {}, message: {:?} }})", name,
                             http::to_string(p.kind), p.message);
        } else if constexpr (std::is_same_v<P, DbError>) {
          return fmt::format("{}(Error {{ code: {}, message: {:?} }})", name, p.code, p.message);
        } else if constexpr (std::is_same_v<P, IoError>) {
          return fmt::format("{}(Error {{ code: {}, message: {:?} }})", name, p.code.value(),
                             p.message);
        } else {
          // Only JsonError is left here; a new payload type without a message member would fail to
          // compile.
          return fmt::format("{}(Error {{ message: {:?} }})", name, p.message);
        }
      },
      payload_);
}

std::uint16_t AppError::status() const {
  auto* p = std::get_if<BackendPayload>(&payload_);
  return p ? p->status : 0;
}

// Four kinds share the plain string, so a caller needs kind() to tell them apart. The pointer
// lasts only until the error is destroyed or assigned to.
const std::string* AppError::text() const {
  if (auto* p = std::get_if<BackendPayload>(&payload_)) return &p->body;
  return std::get_if<std::string>(&payload_);
}

const http::Error* AppError::http_error() const { return std::get_if<http::Error>(&payload_); }
const DbError* AppError::db_error() const { return std::get_if<DbError>(&payload_); }
const IoError* AppError::io_error() const { return std::get_if<IoError>(&payload_); }
const JsonError* AppError::json_error() const { return std::get_if<JsonError>(&payload_); }

// The variant holds one alternative at a time, so the order of these checks does not matter. Plain
// string, backend and empty payloads give null.
const std::string* AppError::cause() const {
  if (auto* p = http_error()) return &p->message;
  if (auto* p = db_error()) return &p->message;
  if (auto* p = io_error()) return &p->message;
  if (auto* p = json_error()) return &p->message;
  return nullptr;
}

}  // namespace fennick::core
