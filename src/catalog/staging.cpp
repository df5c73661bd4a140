// The per-event staging lists. Operations that write several rows run in one
// transaction, so a failure part-way leaves the list as it was.
#include "catalog/catalog.hpp"
#include "catalog/transaction.hpp"

namespace fennick::catalog {

namespace {

// The column order is a contract with read_staged_row, which reads by position. The id breaks
// ties, because all rows first staged by one add_staged call share a single created_at.
constexpr std::string_view kListStaged =
    "SELECT id, abs_path, filename, ext, size_bytes, media_type, is_duplicate, "
    "album_id, album_name, fs_path "
    "FROM staged_batch WHERE event_id = ?1 "
    "ORDER BY created_at ASC, id ASC";

// Touches every row of the event, and a NULL id or name clears that column.
constexpr std::string_view kSetAlbum =
    "UPDATE staged_batch SET album_id = ?1, album_name = ?2 WHERE event_id = ?3";

// Rows are named by their path's bytes (see StagedFile::key).
constexpr std::string_view kStagedExists =
    "SELECT 1 FROM staged_batch WHERE path_key = CAST(?1 AS BLOB) AND event_id = ?2 LIMIT 1";

// A file staged again keeps its name, first stamp (so its place in the list)
// and duplicate mark; only size, kind and album follow the new call.
constexpr std::string_view kUpsertStaged =
    "INSERT INTO staged_batch "
    "(abs_path, filename, ext, size_bytes, media_type, event_id, event_name, "
    "album_id, album_name, is_duplicate, created_at, fs_path) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10, ?11) "
    "ON CONFLICT(path_key, event_id) DO UPDATE SET "
    "fs_path    = excluded.fs_path, "
    "size_bytes = excluded.size_bytes, "
    "media_type = excluded.media_type, "
    "album_id   = excluded.album_id, "
    "album_name = excluded.album_name";

// The key is bound as TEXT, and SQLite never finds a TEXT equal to a BLOB, hence the cast. The key
// is ?2 because for_each_row binds its item last.
constexpr std::string_view kRemoveStaged =
    "DELETE FROM staged_batch WHERE event_id = ?1 AND path_key = CAST(?2 AS BLOB)";
constexpr std::string_view kClearEvent = "DELETE FROM staged_batch WHERE event_id = ?1";
constexpr std::string_view kDeleteId = "DELETE FROM staged_batch WHERE id = ?1";
constexpr std::string_view kUnmarkAll =
    "UPDATE staged_batch SET is_duplicate = 0 WHERE event_id = ?1";
constexpr std::string_view kMark =
    "UPDATE staged_batch SET is_duplicate = 1 WHERE event_id = ?1 AND path_key = CAST(?2 AS BLOB)";

Result<StagedRow> read_staged_row(const sql::Statement& row) {
  sql::RowReader r(row);
  // Braced initialisers run left to right, so each field takes the next column of kListStaged.
  // Moving a field here without moving its column there would shift every read after it.
  StagedRow staged{
      .id = r.int64(),
      .path = r.text(),
      .name = r.text(),
      .ext = r.text(),
      .size_bytes = r.count(),
      .media_type = r.text(),
      .is_duplicate = r.flag(),
      .album_id = r.opt_int64(),
      .album_name = r.opt_text(),
      .fs_path = r.opt_text(),
  };
  // A failed read only left a fallback value in its field, so the row may not be used before this
  // check.
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  return staged;
}

// The same statement once per item, summing the rows changed.
template <class Item>
Result<std::uint64_t> for_each_row(sql::Database& db, std::string_view sql,
                                   std::span<const Item> items, auto&&... leading) {
  // The leading arguments take the first parameters and the item the last: with kRemoveStaged and
  // event_id, ?1 is the event and ?2 the key. No transaction is opened here, so callers with
  // several items wrap the call in one.
  std::uint64_t total = 0;
  for (const Item& item : items) {
    auto rows = db.execute(sql, leading..., item);
    // Rows changed by earlier items stay changed at this point; the caller's transaction is what
    // undoes them.
    if (!rows) return rows;
    total += *rows;
  }
  return total;
}

}  // namespace

Result<std::vector<StagedRow>> Catalog::list_staged(std::string_view event_id) {
  return locked(
      [&](sql::Database& db) { return db.query_all(kListStaged, read_staged_row, event_id); });
}

// Gives the number of files that were not yet in the list, not the number written: three files of
// which one is already staged give 2. With no files it still retargets the album and gives 0.
Result<std::uint64_t> Catalog::add_staged(std::string_view event_id, std::string_view event_name,
                                          std::optional<std::int64_t> album_id,
                                          std::optional<std::string_view> album_name,
                                          std::span<const StagedFile> files) {
  return locked([&](sql::Database& db) {
    return in_transaction(db, [&]() -> Result<std::uint64_t> {
      std::string now = now_text();
      // The album is the whole list's target, so every staged row follows it.
      if (auto retarget = db.execute(kSetAlbum, album_id, album_name, event_id); !retarget) {
        return sql::failure_of(retarget);
      }
      std::uint64_t added = 0;
      for (const StagedFile& f : files) {
        // Must come before the upsert, which reports a changed row for an insert and an update
        // alike. A file named twice in one call counts once, since the second look sees the first
        // one's row.
        auto known = db.exists(kStagedExists, f.key(), event_id);
        if (!known) return sql::failure_of(known);
        auto upserted = db.execute(kUpsertStaged, f.path, f.name, f.ext, f.size_bytes,
                                   f.media_type, event_id, event_name, album_id, album_name, now, f.fs_path);
        if (!upserted) return sql::failure_of(upserted);
        if (!*known) ++added;
      }
      return added;
    });
  });
}

Result<void> Catalog::remove_staged(std::string_view event_id, std::string_view path_key) {
  return locked([&](sql::Database& db) {
    return sql::without_count(db.execute(kRemoveStaged, event_id, path_key));
  });
}

// No list at all empties the event, while a list that is present but empty removes nothing.
Result<std::uint64_t> Catalog::clear_staged(std::string_view event_id,
                                            std::optional<std::span<const std::string>> only_keys) {
  return locked([&](sql::Database& db) -> Result<std::uint64_t> {
    // A single statement is atomic by itself, so only the keyed form needs a transaction.
    if (!only_keys) return db.execute(kClearEvent, event_id);
    return in_transaction(
        db, [&] { return for_each_row(db, kRemoveStaged, *only_keys, event_id); });
  });
}

Result<void> Catalog::set_staged_album(std::string_view event_id,
                                       std::optional<std::int64_t> album_id,
                                       std::optional<std::string_view> album_name) {
  return locked([&](sql::Database& db) {
    return sql::without_count(db.execute(kSetAlbum, album_id, album_name, event_id));
  });
}

// Ids that no longer exist change no row and are not an error.
Result<void> Catalog::delete_staged_ids(std::span<const std::int64_t> ids) {
  if (ids.empty()) return {};
  return locked([&](sql::Database& db) {
    return sql::without_count(in_transaction(db, [&] { return for_each_row(db, kDeleteId, ids); }));
  });
}

// The given keys replace the earlier marks: with A and B marked, a call naming B and C leaves B
// and C. An empty list just unmarks the event.
Result<void> Catalog::mark_staged_duplicates(std::string_view event_id,
                                             std::span<const std::string> path_keys) {
  return locked([&](sql::Database& db) {
    return sql::without_count(in_transaction(db, [&]() -> Result<std::uint64_t> {
      // Has to run first, as it would otherwise wipe the marks set below.
      auto cleared = db.execute(kUnmarkAll, event_id);
      if (!cleared) return cleared;
      return for_each_row(db, kMark, path_keys, event_id);
    }));
  });
}

}  // namespace fennick::catalog
