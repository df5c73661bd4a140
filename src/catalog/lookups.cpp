// Read-only lookups that tie local files to the catalog: which files the
// interface may be served, and which local file a piece of media came from.
#include <system_error>

#include "catalog/catalog.hpp"

namespace fennick::catalog {

namespace {

constexpr std::string_view kStagedPath = "SELECT 1 FROM staged_batch WHERE abs_path = ?1 LIMIT 1";
constexpr std::string_view kLiveJobPath =
    "SELECT 1 FROM upload_jobs j JOIN assets a ON a.id = j.asset_id "
    "WHERE a.abs_path = ?1 AND j.state != ?2 LIMIT 1";

constexpr std::string_view kNewestJobPath =
    "SELECT a.abs_path FROM upload_jobs j "
    "JOIN assets a ON a.id = j.asset_id "
    "WHERE j.media_id = ?1 "
    "ORDER BY j.updated_at DESC LIMIT 1";

Result<std::string> read_path(const sql::Statement& row) { return row.text(0); }

bool is_existing_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

}  // namespace

// Paths compare byte for byte: no case folding, no separator normalising.
bool Catalog::is_servable_path(std::string_view path) {
  return locked([&](sql::Database& db) {
    auto staged = db.exists(kStagedPath, path);
    if (staged && *staged) return true;
    auto live = db.exists(kLiveJobPath, path, kArchived);
    return live && *live;
  });
}

// Only the newest job of a media id counts: when its file is gone, older
// jobs of the same media are not tried. The files are looked at after the
// lock is released: a slow or hung disk must not hold up the upload engine
// and every other command waiting for the catalog.
Result<std::vector<LocalOriginal>> Catalog::local_originals_for_media(
    std::span<const std::int64_t> media_ids) {
  if (media_ids.empty()) return std::vector<LocalOriginal>{};
  auto recorded = locked([&](sql::Database& db) -> Result<std::vector<LocalOriginal>> {
    std::vector<LocalOriginal> paths;
    for (std::int64_t media_id : media_ids) {
      auto path = db.query_first(kNewestJobPath, read_path, media_id);
      if (!path) return sql::failure_of(path);
      if (*path) paths.push_back({media_id, std::move(**path)});
    }
    return paths;
  });
  if (!recorded) return recorded;
  std::erase_if(*recorded, [](const LocalOriginal& original) { return !is_existing_file(original.path); });
  return recorded;
}

}  // namespace fennick::catalog
