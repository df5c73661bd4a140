// A small RAII layer over libsqlite3: one connection with its cache of prepared
// statements, binding, typed column reads that fail as Db errors, and a
// transaction guard that rolls back unless committed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace fennick::catalog::sql {

using core::AppError;
using core::Result;

// A Db error carrying the connection's current error code and message.
AppError last_error(sqlite3* db);
AppError error(int code, std::string message);

// The failure of a result, handed on to the caller's own result type.
template <class R>
std::unexpected<AppError> failure_of(R& result) {
  return std::unexpected(std::move(result.error()));
}

class Statement;
// A row's first column read as a yes/no flag (0 is no).
Result<bool> read_flag(const Statement& row);

// Success or failure of a statement, without its count of rows changed.
inline Result<void> without_count(Result<std::uint64_t> rows) {
  if (!rows) return failure_of(rows);
  return {};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// A prepared statement. One taken from the connection's cache goes back to it,
// reset and with its bindings cleared, when this handle is destroyed.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in "?1". Integers bind as INTEGER, texts as
  // TEXT, an empty optional (or std::nullopt) as NULL.
  template <class T>
  Result<void> bind(int index, const T& value) {
    if constexpr (std::is_same_v<T, std::nullopt_t>) {
      return bind_null(index);
    } else if constexpr (is_optional<T>::value) {
      return value ? bind(index, *value) : bind_null(index);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      return bind_int64(index, static_cast<std::int64_t>(value));
    } else {
      return bind_text(index, std::string_view(value));
    }
  }

  // Binds the arguments to ?1, ?2 ... in order.
  template <class... Args>
  Result<void> bind_all(const Args&... args) {
    int index = 0;
    Result<void> result;
    [[maybe_unused]] auto one = [&](const auto& arg) {
      if (result) result = bind(++index, arg);
    };
    (one(args), ...);
    return result;
  }

  // True when a row is ready to be read, false when the statement is done.
  Result<bool> step();
  // Steps to the end and gives the number of rows the statement changed.
  Result<std::uint64_t> run();

  // Typed reads of the current row. An integer column must hold an INTEGER
  // and a text column TEXT; NULL is accepted only by the optional forms.
  Result<std::int64_t> int64(int column) const;
  Result<std::optional<std::int64_t>> opt_int64(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> opt_text(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use);

  Result<void> bind_null(int index);
  Result<void> bind_int64(int index, std::int64_t value);
  Result<void> bind_text(int index, std::string_view value);
  Result<void> check_bind(int rc);
  AppError type_error(int column, const char* expected) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* in_use_;  // the cache slot's flag; null for a statement of its own
};

// Reads the columns of the current row left to right and keeps the first
// failure, so a record can be filled field by field and checked once.
class RowReader {
 public:
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  std::int64_t int64() { return take(statement_.int64(next_++), std::int64_t{0}); }
  // A 0/1 column.
  bool flag() { return int64() != 0; }
  // A size or count column; a negative value reads as 0.
  std::uint64_t count() { return static_cast<std::uint64_t>(std::max<std::int64_t>(int64(), 0)); }
  std::optional<std::int64_t> opt_int64() {
    return take(statement_.opt_int64(next_++), std::optional<std::int64_t>{});
  }
  std::string text() { return take(statement_.text(next_++), std::string{}); }
  std::optional<std::string> opt_text() {
    return take(statement_.opt_text(next_++), std::optional<std::string>{});
  }

  // The first failure of the reads so far, if any.
  Result<void> finish();

 private:
  template <class T>
  T take(Result<T> got, T fallback) {
    if (got) return std::move(*got);
    if (!failure_) failure_.emplace(std::move(got.error()));
    return fallback;
  }

  const Statement& statement_;
  int next_ = 0;
  std::optional<AppError> failure_;
};

// One open connection. Statements prepared through `prepare` are kept for the
// life of the connection and reused; the caller serialises all use.
class Database {
 public:
  // Read-write, created when missing, without SQLite's own mutex. The path is
  // handed over as UTF-8; a path that is not valid UTF-8 or holds a NUL fails.
  static Result<Database> open(const std::filesystem::path& path);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // A cached statement; while it is in use, a second request for the same
  // text gets a statement of its own.
  Result<Statement> prepare(std::string_view sql);

  // Prepares (cached) and binds ?1.. from the arguments, ready to step.
  template <class... Args>
  Result<Statement> query(std::string_view sql, const Args&... args) {
    auto statement = prepare(sql);
    if (!statement) return statement;
    if (auto bound = statement->bind_all(args...); !bound) return failure_of(bound);
    return statement;
  }

  // Runs a statement to its end and gives the rows it changed.
  template <class... Args>
  Result<std::uint64_t> execute(std::string_view sql, const Args&... args) {
    auto statement = query(sql, args...);
    if (!statement) return failure_of(statement);
    return statement->run();
  }

  // True when the query gives a row.
  template <class... Args>
  Result<bool> exists(std::string_view sql, const Args&... args) {
    auto statement = query(sql, args...);
    if (!statement) return failure_of(statement);
    return statement->step();
  }

  // The first row read by `read` (a function of the statement giving a
  // Result), or none when the query gives no row.
  template <class Read, class... Args>
  auto query_first(std::string_view sql, Read&& read, const Args&... args)
      -> Result<std::optional<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
    using T = typename std::invoke_result_t<Read, const Statement&>::value_type;
    auto statement = query(sql, args...);
    if (!statement) return failure_of(statement);
    auto row = statement->step();
    if (!row) return failure_of(row);
    if (!*row) return std::optional<T>{};
    auto value = read(*statement);
    if (!value) return failure_of(value);
    return std::optional<T>{std::move(*value)};
  }

  // Every row, read by `read`; the first failure fails the whole list.
  template <class Read, class... Args>
  auto query_all(std::string_view sql, Read&& read, const Args&... args)
      -> Result<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
    using T = typename std::invoke_result_t<Read, const Statement&>::value_type;
    auto statement = query(sql, args...);
    if (!statement) return failure_of(statement);
    std::vector<T> rows;
    for (;;) {
      auto row = statement->step();
      if (!row) return failure_of(row);
      if (!*row) return rows;
      auto value = read(*statement);
      if (!value) return failure_of(value);
      rows.push_back(std::move(*value));
    }
  }

  // Runs a script of several statements, none of them cached.
  Result<void> execute_batch(std::string_view sql);

  bool in_transaction() const;
  sqlite3* handle() const;

 private:
  struct Impl;
  explicit Database(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "BEGIN DEFERRED" on creation; "ROLLBACK" on destruction unless committed,
// so any early return on failure leaves nothing of the transaction behind.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace fennick::catalog::sql
