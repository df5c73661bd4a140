#include "ingest/staging.hpp"

#include <sys/stat.h>

#include "core/media_kinds.hpp"
#include "ingest/record_args.hpp"
#include "ingest/scan.hpp"

namespace fennick::ingest {

namespace {

nlohmann::ordered_json row_json(const StagedRow& row) {
  nlohmann::ordered_json out = {{"path", row.path},
                                {"name", row.name},
                                {"ext", row.ext},
                                {"size_bytes", row.size_bytes},
                                {"media_type", row.media_type},
                                {"is_duplicate", row.is_duplicate}};
  if (row.album_id) out["album_id"] = *row.album_id;
  if (row.album_name) out["album_name"] = *row.album_name;
  return out;
}

}  // namespace

std::expected<StagedFile, std::string> read_staged_file(const core::json::Value& value) {
  return read_record_or_tuple<StagedFile>(value, "struct StagedFile");
}

std::expected<void, std::string> check_stageable(const std::vector<StagedFile>& files) {
  for (const auto& file : files) {
    if (!core::importable_extension(file.path)) {
      return std::unexpected("not a photo, video or raw file: " + file.path);
    }
  }
  return {};
}

Rehydrated rehydrate_staged(std::vector<StagedRow> rows) {
  Rehydrated out;
  for (auto& row : rows) {
    struct stat st;
    if (::lstat(row.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      out.dropped_ids.push_back(row.id);
      continue;
    }
    out.album_id = row.album_id;
    out.album_name = row.album_name;
    out.kept.push_back(std::move(row));
  }
  return out;
}

nlohmann::ordered_json staged_list_json(const Rehydrated& list) {
  auto files = nlohmann::ordered_json::array();
  for (const auto& row : list.kept) files.push_back(row_json(row));
  nlohmann::ordered_json out = {{"files", std::move(files)},
                                {"dropped", static_cast<std::uint32_t>(list.dropped_ids.size())}};
  if (list.album_id) out["album_id"] = *list.album_id;
  if (list.album_name) out["album_name"] = *list.album_name;
  return out;
}

}  // namespace fennick::ingest
