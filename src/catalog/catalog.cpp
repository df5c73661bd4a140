#include "catalog/catalog.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"

namespace fennick::catalog {

namespace {

// What a file that is not a usable catalog gives: damage, not a database at
// all, or a database whose tables are not ours (statements fail to compile).
bool unreadable(const core::AppError& error) {
  const core::DbError* db = error.db_error();
  if (!db) return false;
  const int primary = db->code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR ||
         primary == SQLITE_MISMATCH || primary == SQLITE_FORMAT;
}

// "catalog.sqlite.unreadable-20260102T100000Z", with a number added when a
// file of that name is there already.
std::filesystem::path aside_name(const std::filesystem::path& path, runtime::Clock& clock) {
  std::string stamp = text::rfc3339_utc(clock.now());
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  const std::string base = path.string() + ".unreadable-" + stamp.substr(0, stamp.find_first_of(".+Z")) + "Z";
  std::filesystem::path name = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(name, ec); ++n) name = base + "-" + std::to_string(n);
  return name;
}

// The journal files go with the file they belong to: left behind, SQLite
// would play them into the new catalog.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path, runtime::Clock& clock) {
  const std::filesystem::path target = aside_name(path, clock);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path from = path.string() + suffix;
    std::error_code ec;
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::rename(from, target.string() + suffix, ec);
    if (ec) return core::fail(core::AppError::io(ec, ec.message() + " (" + from.string() + ")"));
  }
  return target;
}

}  // namespace

Result<OpenedCatalog> open_catalog_or_set_aside(const std::filesystem::path& path, CatalogOptions options) {
  auto opened = open_catalog(path, options);
  if (opened) return OpenedCatalog{std::move(*opened), std::nullopt};
  if (!unreadable(opened.error())) return core::fail(std::move(opened.error()));
  auto moved = move_aside(path, *options.clock);
  if (!moved) return core::fail(std::move(moved.error()));
  SetAside aside{*moved, opened.error().to_string()};
  FNK_ERROR(log::kCatalog, "catalog could not be opened ({}); kept as {} and started empty", aside.reason,
            aside.moved_to.string());
  auto fresh = open_catalog(path, std::move(options));
  if (!fresh) return core::fail(std::move(fresh.error()));
  return OpenedCatalog{std::move(*fresh), std::move(aside)};
}

bool disk_full(const core::AppError& error) {
  if (const core::DbError* db = error.db_error()) return (db->code & 0xff) == SQLITE_FULL;
  if (const core::IoError* io = error.io_error()) return io->code == std::errc::no_space_on_device;
  return false;
}

Catalog::Catalog(sql::Database db, std::shared_ptr<runtime::Clock> clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}

std::string Catalog::now_text() const { return text::rfc3339_utc(clock_->now()); }

Result<void> Catalog::execute_for_tests(std::string_view sql) {
  return locked([&](sql::Database& db) { return db.execute_batch(sql); });
}

}  // namespace fennick::catalog
