/*
 * Wraps the SQLite C API in owning objects whose failures come back as Result values. A Database
 * opens one connection and lends out Statements from a cache keyed by their SQL text; a Statement
 * is bound, stepped and read, and its destructor returns it to the cache. A Transaction rolls back
 * on destruction unless its commit succeeded. The connection is opened without SQLite's own mutex,
 * so callers must keep threads from using it at the same time, and no Statement or Transaction may
 * outlive its Database.
 */
#include "catalog/sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <map>

#include "platform/fs/private.hpp"
#include "platform/text/ids.hpp"

namespace fennick::catalog::sql {

AppError error(int code, std::string message) {
  return AppError::db(core::DbError{code, std::move(message)});
}

// Call this right after the failure: the next call on the connection may replace both code and
// message.
AppError last_error(sqlite3* db) {
  return error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// --- Statement ----------------------------------------------------------------

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use)
    : db_(db), stmt_(stmt), in_use_(in_use) {}

// The source is left with no statement, so its destructor does nothing and the cache slot is
// released just once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)) {}

Statement::~Statement() {
  if (!stmt_) return;
  if (in_use_) {
    // Reset at once: a statement left mid-read would keep its read snapshot
    // open and hold back WAL checkpoints.
    sqlite3_reset(stmt_);
    // A reset keeps the bound values; without this the next user of the cached statement would
    // inherit them for any parameter it left unbound.
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Result<void> Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) return core::fail(last_error(db_));
  return {};
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<void> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

// SQLite copies the bytes (SQLITE_TRANSIENT), so the view need not live until the step. A view
// with a null data pointer binds NULL, not an empty string.
Result<void> Statement::bind_text(int index, std::string_view value) {
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return core::fail(last_error(db_));
}

// Steps to the end and drops any rows. The count is that of the connection's latest INSERT, UPDATE
// or DELETE, without rows changed by triggers; after another kind of statement, such as BEGIN, it
// is still the earlier one's.
Result<std::uint64_t> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return core::fail(std::move(more.error()));
    if (!*more) break;
  }
  return static_cast<std::uint64_t>(sqlite3_changes64(db_));
}

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// The catalog holds every queued path and upload: no other user reads it.
// SQLite makes a new database file by the umask (0644 mostly) and gives its
// WAL and shared-memory files the database's mode, so a new file is made
// 0600 here first, and one an earlier run left open to others is closed to them.
void make_private(const std::filesystem::path& path) {
  // O_EXCL lets this succeed only when the file is new; SQLite accepts the empty file as a new
  // database. The umask can take bits from the mode given here, so fchmod sets it again exactly.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fs::kPrivateFileMode);
  if (fd >= 0) {
    ::fchmod(fd, fs::kPrivateFileMode);
    ::close(fd);
  }
  // A failure is SQLite's to name when it opens the file.
  for (const char* suffix : {"", "-wal", "-shm"}) (void)fs::make_file_private(path.string() + suffix);
}

}  // namespace

// SQLite's column getters convert silently, so text "12" would read as the integer 12. The readers
// below check the stored type first and report a mismatch through this.
AppError Statement::type_error(int column, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return error(SQLITE_MISMATCH,
               fmt::format("invalid column type {} at index {} ({}), expected {}",
                           type_name(sqlite3_column_type(stmt_, column)), column,
                           name ? name : "?", expected));
}

Result<std::optional<std::int64_t>> Statement::opt_int64(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return std::optional<std::int64_t>{};
    case SQLITE_INTEGER: return std::optional<std::int64_t>{sqlite3_column_int64(stmt_, column)};
    default: return core::fail(type_error(column, "integer"));
  }
}

Result<std::int64_t> Statement::int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    return core::fail(type_error(column, "integer"));
  }
  return sqlite3_column_int64(stmt_, column);
}

Result<std::optional<std::string>> Statement::opt_text(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return std::optional<std::string>{};
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, so the count fits the UTF-8 form. It is copied
      // because SQLite's pointer lasts only until the next step or reset.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
      return std::optional<std::string>{std::string(bytes ? bytes : "", size)};
    }
    default: return core::fail(type_error(column, "text"));
  }
}

Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
    return core::fail(type_error(column, "text"));
  }
  auto value = opt_text(column);
  if (!value) return core::fail(std::move(value.error()));
  // The type check above ruled out NULL, so the inner optional holds a value.
  return std::move(**value);
}

// Moves the stored failure out, so call it once, after the last column.
Result<void> RowReader::finish() {
  if (failure_) return core::fail(std::move(*failure_));
  return {};
}

// --- Database -----------------------------------------------------------------

struct Database::Impl {
  struct Slot {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };

  sqlite3* db = nullptr;
  // std::map keeps each slot at one address, so a Statement may point at its flag.
  std::map<std::string, Slot, std::less<>> cache;

  ~Impl() {
    // Cached statements go before the connection. If an uncached one is still alive,
    // sqlite3_close_v2 puts off the real close until it is finalized.
    for (auto& [sql, slot] : cache) sqlite3_finalize(slot.stmt);
    sqlite3_close_v2(db);
  }
};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The Impl stays at its address, so live Statements survive a move. A Transaction points at the
// Database object itself, which must not move while one is open.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Result<Database> Database::open(const std::filesystem::path& path) {
  const std::string& native = path.native();
  // c_str() would end at the NUL, and SQLite would open a different, shorter name.
  if (native.find('\0') != std::string::npos) {
    return core::fail(error(SQLITE_MISUSE, "path contains a NUL character"));
  }
  // SQLite takes file names as UTF-8. The lossy conversion alters only invalid text, so any
  // difference means the path is not valid.
  if (text::utf8_lossy(native) != native) {
    return core::fail(error(SQLITE_MISUSE, "path is not valid UTF-8"));
  }
  make_private(path);
  auto impl = std::make_unique<Impl>();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(native.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // Without a handle there is no message to ask for.
    if (!impl->db) return core::fail(error(rc, sqlite3_errstr(rc)));
    // The message is copied before impl is destroyed and closes the handle.
    return core::fail(last_error(impl->db));
  }
  // Later calls return extended codes; compare the low byte (code & 0xff) to test for a primary
  // one.
  sqlite3_extended_result_codes(impl->db, 1);
  return Database(std::move(impl));
}

Result<Statement> Database::prepare(std::string_view sql) {
  auto found = impl_->cache.find(sql);
  if (found != impl_->cache.end() && !found->second.in_use) {
    found->second.in_use = true;
    return Statement(impl_->db, found->second.stmt, &found->second.in_use);
  }
  // If the same SQL is asked for while its cached statement is out, as in a nested query, the
  // second caller gets a one-off statement that is finalized after use. Sharing one would reset
  // the outer read.
  bool keep = found == impl_->cache.end();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(impl_->db, sql.data(), static_cast<int>(sql.size()),
                              keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return core::fail(last_error(impl_->db));
  }
  if (!keep) return Statement(impl_->db, stmt, nullptr);
  auto& slot = impl_->cache.emplace(std::string(sql), Impl::Slot{stmt, true}).first->second;
  return Statement(impl_->db, stmt, &slot.in_use);
}

// Runs the statements in turn and stops at the first failure; those before it stay applied unless
// a transaction encloses them. The copy supplies the terminating NUL that a view may lack.
Result<void> Database::execute_batch(std::string_view sql) {
  std::string script(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(impl_->db, script.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return core::fail(error(sqlite3_extended_errcode(impl_->db), std::move(text)));
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(impl_->db) == 0; }

sqlite3* Database::handle() const { return impl_->db; }

// --- Transaction --------------------------------------------------------------

Result<Transaction> Transaction::begin(Database& db) {
  // DEFERRED takes no lock yet, so a busy database shows up at the first read or write instead of
  // here.
  if (auto begun = db.execute("BEGIN DEFERRED"); !begun) return core::fail(std::move(begun.error()));
  return Transaction(&db);
}

Result<void> Transaction::commit() {
  auto committed = db_->execute("COMMIT");
  if (!committed) return core::fail(std::move(committed.error()));
  // Cleared only on success: after a failed COMMIT the destructor still rolls back if the
  // transaction is open.
  db_ = nullptr;
  return {};
}

Transaction::~Transaction() {
  // A failed statement may already have ended the transaction itself.
  if (db_ && db_->in_transaction()) (void)db_->execute("ROLLBACK");
}

// Any nonzero integer is true; NULL is a type error, not false.
Result<bool> read_flag(const Statement& row) {
  auto value = row.int64(0);
  if (!value) return failure_of(value);
  return *value != 0;
}

}  // namespace fennick::catalog::sql
