#include "ingest/staging.hpp"

#include <sys/stat.h>

#include "core/media_kinds.hpp"
#include "ingest/record_args.hpp"
#include "ingest/scan.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::ingest {

namespace {

void add_path_bytes(nlohmann::ordered_json& out, const std::optional<std::string>& fs_path) {
  if (fs_path) out[kPathBytesKey] = text::base64_encode(*fs_path, text::Base64Alphabet::Standard);
}

nlohmann::ordered_json row_json(const StagedRow& row) {
  nlohmann::ordered_json out = {{"path", row.path},
                                {"name", row.name},
                                {"ext", row.ext},
                                {"size_bytes", row.size_bytes},
                                {"media_type", row.media_type},
                                {"is_duplicate", row.is_duplicate}};
  if (row.album_id) out["album_id"] = *row.album_id;
  if (row.album_name) out["album_name"] = *row.album_name;
  add_path_bytes(out, row.fs_path);
  return out;
}

const core::json::Value* member(const core::json::Value& value, std::string_view key) {
  if (value.kind != core::json::Value::Kind::Object) return nullptr;
  for (const auto& [name, item] : value.members) {
    if (name == key) return &item;
  }
  return nullptr;
}

}  // namespace

std::expected<std::string, std::string> path_from_bytes_text(std::string_view text) {
  auto bytes = text::base64_decode(text, text::Base64Alphabet::Standard);
  if (!bytes || bytes->empty()) return std::unexpected(std::string("invalid value: path_bytes is not a path in Base64"));
  return std::move(*bytes);
}

nlohmann::ordered_json staged_files_json(const std::vector<StagedFile>& files) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& file : files) {
    nlohmann::ordered_json one = core::json::write_value(file);
    add_path_bytes(one, file.fs_path);
    out.push_back(std::move(one));
  }
  return out;
}

std::expected<StagedFile, std::string> read_staged_file(const core::json::Value& value) {
  auto file = read_record_or_tuple<StagedFile>(value, "struct StagedFile");
  if (!file) return file;
  const core::json::Value* bytes = member(value, kPathBytesKey);
  if (!bytes || bytes->kind == core::json::Value::Kind::Null) return file;
  if (bytes->kind != core::json::Value::Kind::String) {
    return std::unexpected("invalid type: " + core::json::describe(*bytes) + ", expected a string for path_bytes");
  }
  auto path = path_from_bytes_text(bytes->string);
  if (!path) return std::unexpected(path.error());
  file->fs_path = std::move(*path);
  return file;
}

std::expected<void, std::string> check_stageable(const std::vector<StagedFile>& files) {
  for (const auto& file : files) {
    if (!core::importable_extension(file.path) || (file.fs_path && !core::importable_extension(*file.fs_path))) {
      return std::unexpected("not a photo, video or raw file: " + file.path);
    }
    if (file.fs_path && text::utf8_lossy(*file.fs_path) != file.path) {
      return std::unexpected("path_bytes name another file than " + file.path);
    }
  }
  return {};
}

Rehydrated rehydrate_staged(std::vector<StagedRow> rows) {
  Rehydrated out;
  for (auto& row : rows) {
    struct stat st;
    const std::string& path = row.fs_path ? *row.fs_path : row.path;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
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
