// What the catalog knows of a job's file beyond its identity.
#include "catalog/catalog.hpp"

namespace fennick::catalog {

namespace {

// A folder watch stamps every file it records with its modification time.
constexpr std::string_view kJobSourceWatched =
    "SELECT a.file_mtime_ns IS NOT NULL FROM upload_jobs j JOIN assets a ON a.id = j.asset_id WHERE j.id = ?1";

constexpr std::string_view kRecordPartsSource =
    "UPDATE upload_jobs SET mp_file_mtime_ns = ?1, mp_file_ctime_ns = ?2 WHERE id = ?3";
// A job with either time missing gives no row, so the reader below never meets a NULL.
constexpr std::string_view kPartsSource =
    "SELECT mp_file_mtime_ns, mp_file_ctime_ns FROM upload_jobs "
    "WHERE id = ?1 AND mp_file_mtime_ns IS NOT NULL AND mp_file_ctime_ns IS NOT NULL";

// Columns are taken in the order the query selects them, which braces guarantee here: initializers
// in a braced list run left to right. A failed read shows only at finish(), so the times must not
// be used before it.
Result<SourceTimes> read_source_times(const sql::Statement& row) {
  sql::RowReader r(row);
  SourceTimes times{.mtime_ns = r.int64(), .ctime_ns = r.int64()};
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  return times;
}

}  // namespace

// An unknown job gives false, as does a job whose asset has no modification time.
Result<bool> Catalog::job_source_watched(std::string_view job_id) {
  return locked([&](sql::Database& db) -> Result<bool> {
    auto watched = db.query_first(kJobSourceWatched, sql::read_flag, job_id);
    if (!watched) return sql::failure_of(watched);
    return watched->value_or(false);
  });
}

Result<void> Catalog::record_parts_source(std::string_view job_id, const SourceTimes& times) {
  return sql::without_count(stamped(kRecordPartsSource, times.mtime_ns, times.ctime_ns, job_id));
}

// None means an unknown job or one whose parts have no complete pair of times on record.
Result<std::optional<SourceTimes>> Catalog::parts_source(std::string_view job_id) {
  return locked([&](sql::Database& db) { return db.query_first(kPartsSource, read_source_times, job_id); });
}

}  // namespace fennick::catalog
