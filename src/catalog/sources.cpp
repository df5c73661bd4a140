// What the catalog knows of a job's file beyond its identity.
#include "catalog/catalog.hpp"

namespace fennick::catalog {

namespace {

// A folder watch stamps every file it records with its modification time.
constexpr std::string_view kJobSourceWatched =
    "SELECT a.file_mtime_ns IS NOT NULL FROM upload_jobs j JOIN assets a ON a.id = j.asset_id WHERE j.id = ?1";

Result<bool> read_watched_mark(const sql::Statement& row) {
  auto value = row.int64(0);
  if (!value) return sql::failure_of(value);
  return *value != 0;
}

}  // namespace

Result<bool> Catalog::job_source_watched(std::string_view job_id) {
  return locked([&](sql::Database& db) -> Result<bool> {
    auto watched = db.query_first(kJobSourceWatched, read_watched_mark, job_id);
    if (!watched) return sql::failure_of(watched);
    return watched->value_or(false);
  });
}

}  // namespace fennick::catalog
