// Opening the catalog: connection settings, the tables, and the start-up
// migrations that bring catalogs of earlier versions up to date.
#include <sqlite3.h>

#include <fmt/format.h>

#include <array>
#include <span>

#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"

namespace fennick::catalog {

namespace {

// Every table and index is created only when missing, so the script is safe
// to run at every start; a new table needs no migration of its own.
constexpr std::string_view kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
PRAGMA busy_timeout={};
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS assets (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  abs_path    TEXT NOT NULL UNIQUE,
  filename    TEXT NOT NULL,
  ext         TEXT NOT NULL,
  size_bytes  INTEGER NOT NULL,
  content_md5 TEXT NOT NULL DEFAULT '',
  event_id    TEXT NOT NULL,
  event_name  TEXT NOT NULL DEFAULT '',
  batch_id    TEXT NOT NULL,
  created_at  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS upload_jobs (
  id          TEXT PRIMARY KEY,
  asset_id    INTEGER NOT NULL,
  event_id    TEXT NOT NULL,
  media_id    INTEGER,
  state       TEXT NOT NULL,
  pct         INTEGER NOT NULL DEFAULT 0,
  error       TEXT,
  retry_count INTEGER NOT NULL DEFAULT 0,
  duplicate   INTEGER NOT NULL DEFAULT 0,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  FOREIGN KEY(asset_id) REFERENCES assets(id)
);
CREATE INDEX IF NOT EXISTS idx_jobs_state ON upload_jobs(state);
CREATE INDEX IF NOT EXISTS idx_jobs_asset ON upload_jobs(asset_id);
CREATE INDEX IF NOT EXISTS idx_jobs_event_state ON upload_jobs(event_id, state);
CREATE TABLE IF NOT EXISTS staged_batch (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  abs_path     TEXT NOT NULL,
  filename     TEXT NOT NULL,
  ext          TEXT NOT NULL,
  size_bytes   INTEGER NOT NULL,
  media_type   TEXT NOT NULL,
  event_id     TEXT NOT NULL,
  event_name   TEXT NOT NULL DEFAULT '',
  album_id     INTEGER,
  album_name   TEXT,
  is_duplicate INTEGER NOT NULL DEFAULT 0,
  created_at   TEXT NOT NULL,
  UNIQUE(abs_path, event_id)
);
CREATE INDEX IF NOT EXISTS idx_staged_event ON staged_batch(event_id);
)sql";

// Run in order at every start. On a catalog that has a column already its
// ALTER fails with "duplicate column name", which is the normal case.
constexpr std::array<std::string_view, 13> kMigrations = {
    "ALTER TABLE assets ADD COLUMN event_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE upload_jobs ADD COLUMN duplicate INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE upload_jobs ADD COLUMN album_id INTEGER",
    "ALTER TABLE upload_jobs ADD COLUMN event_name TEXT NOT NULL DEFAULT ''",
    // Jobs of catalogs older than the column take their asset's event name.
    "UPDATE upload_jobs "
    "SET event_name = COALESCE("
    "(SELECT a.event_name FROM assets a WHERE a.id = upload_jobs.asset_id), '') "
    "WHERE event_name = ''",
    "ALTER TABLE upload_jobs ADD COLUMN next_attempt_at TEXT",
    "ALTER TABLE upload_jobs ADD COLUMN s3_uploaded INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE upload_jobs ADD COLUMN mp_upload_id TEXT",
    "ALTER TABLE upload_jobs ADD COLUMN mp_parts TEXT",
    "ALTER TABLE upload_jobs ADD COLUMN parts_uploaded INTEGER NOT NULL DEFAULT 0",
    // The plan of an open multipart upload, so a restart sends only the missing parts.
    "ALTER TABLE upload_jobs ADD COLUMN mp_part_size INTEGER",
    "ALTER TABLE upload_jobs ADD COLUMN mp_file_size INTEGER",
    // The user id of the account that queued the job. Jobs of older catalogs
    // have none and go to the next account that signs in.
    "ALTER TABLE upload_jobs ADD COLUMN account_id TEXT",
};

// Which file each asset is (device and inode, beside its size), so an upload
// never sends another file that took its name. A step of its own, after the
// others.
// fs_path: the path's own bytes when they are not valid UTF-8 (abs_path
// then holds the lossy text shown to the user).
constexpr std::array<std::string_view, 3> kFileIdentityMigrations = {
    "ALTER TABLE assets ADD COLUMN file_dev INTEGER",
    "ALTER TABLE assets ADD COLUMN file_ino INTEGER",
    "ALTER TABLE assets ADD COLUMN fs_path BLOB",
};

// What a folder watch last saw of each asset (modification time and a digest
// of its size, first and last 64 KiB), so a file touched after its upload is
// not sent again; and, per job, that its file changed while it was being
// sent. A step of its own, after the others.
constexpr std::array<std::string_view, 4> kWatchedContentMigrations = {
    "ALTER TABLE assets ADD COLUMN file_mtime_ns INTEGER",
    "ALTER TABLE assets ADD COLUMN content_mark TEXT",
    "ALTER TABLE upload_jobs ADD COLUMN source_changed INTEGER NOT NULL DEFAULT 0",
    // A staged file's path bytes when they are not valid UTF-8 (abs_path is
    // then the text shown), so the import opens that very file.
    "ALTER TABLE staged_batch ADD COLUMN fs_path BLOB",
};

// Each job's own size: what its file held when the job was queued, followed
// while the job is unfinished (it sends its asset's file as it is then) and
// kept once it is done, so a file queued again after it changed shows each
// job at its own size. Jobs of older catalogs have none and show their
// asset's. A step of its own, after the others.
constexpr std::array<std::string_view, 3> kJobSizeMigrations = {
    "ALTER TABLE upload_jobs ADD COLUMN size_bytes INTEGER",
    "CREATE TRIGGER IF NOT EXISTS job_size_at_insert AFTER INSERT ON upload_jobs "
    "WHEN NEW.size_bytes IS NULL BEGIN "
    "UPDATE upload_jobs SET size_bytes = (SELECT size_bytes FROM assets WHERE id = NEW.asset_id) "
    "WHERE rowid = NEW.rowid; END",
    "CREATE TRIGGER IF NOT EXISTS job_size_follows_asset AFTER UPDATE OF size_bytes ON assets BEGIN "
    "UPDATE upload_jobs SET size_bytes = NEW.size_bytes "
    "WHERE asset_id = NEW.id AND state IN ('pending', 'uploading', 'paused', 'failed'); END",
};

// Multipart uploads given up whose abort has not reached the service yet
// (no session, the service down): sent later with the account that created them.
// And the times of the file version whose parts an open upload holds.
constexpr std::array<std::string_view, 3> kPendingAbortMigrations = {
    "CREATE TABLE IF NOT EXISTS pending_aborts ("
    "upload_id TEXT PRIMARY KEY, event_id TEXT NOT NULL, media_id INTEGER NOT NULL, account_id TEXT, "
    "attempts INTEGER NOT NULL DEFAULT 0, next_attempt_at TEXT, created_at TEXT NOT NULL)",
    "ALTER TABLE upload_jobs ADD COLUMN mp_file_mtime_ns INTEGER",
    "ALTER TABLE upload_jobs ADD COLUMN mp_file_ctime_ns INTEGER",
};

// What the claim reads a job through: the account's pending jobs of one
// event, the never-tried ones (no due time) in the order they were queued,
// then the retries by due time. Pending jobs only, so the writes of a running
// job (its progress, its outcome) never touch it. A step of its own, after
// the others.
constexpr std::array<std::string_view, 1> kClaimMigrations = {
    "CREATE INDEX IF NOT EXISTS idx_jobs_claim "
    "ON upload_jobs(account_id, event_id, next_attempt_at, created_at) WHERE state = 'pending'",
};

bool is_duplicate_column(const core::AppError& error) {
  const core::DbError* db = error.db_error();
  return db && (db->code & 0xff) == SQLITE_ERROR &&
         db->message.starts_with("duplicate column name");
}

// Only "the column is there already" may pass: any other failure (busy, I/O,
// a damaged file) would leave the program running on a catalog with a column
// silently missing.
Result<void> migrate(sql::Database& db, std::span<const std::string_view> steps) {
  for (std::string_view statement : steps) {
    auto done = db.execute_batch(statement);
    if (done || is_duplicate_column(done.error())) continue;
    FNK_ERROR(log::kCatalog, "catalog migration failed: {}: {}", statement,
              done.error().to_string());
    return core::fail(std::move(done.error()));
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<Catalog>> open_catalog(const std::filesystem::path& path,
                                              CatalogOptions options) {
  auto db = sql::Database::open(path);
  if (!db) return core::fail(std::move(db.error()));
  auto schema = db->execute_batch(fmt::format(kSchema, options.busy_timeout.count()));
  if (!schema) return core::fail(std::move(schema.error()));
  for (std::span<const std::string_view> steps : {std::span<const std::string_view>(kMigrations),
                                                  std::span<const std::string_view>(kFileIdentityMigrations),
                                                  std::span<const std::string_view>(kWatchedContentMigrations),
                                                  std::span<const std::string_view>(kJobSizeMigrations),
                                                  std::span<const std::string_view>(kPendingAbortMigrations),
                                                  std::span<const std::string_view>(kClaimMigrations)}) {
    if (auto migrated = migrate(*db, steps); !migrated) return core::fail(std::move(migrated.error()));
  }
  if (auto keyed = key_paths_by_bytes(*db); !keyed) return core::fail(std::move(keyed.error()));
  if (auto counts = install_queue_counts(*db); !counts) return core::fail(std::move(counts.error()));
  return std::make_shared<Catalog>(std::move(*db), std::move(options.clock));
}

}  // namespace fennick::catalog
