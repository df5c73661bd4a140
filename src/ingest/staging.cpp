/*
 * Reads staged files from the interface, checks them and writes them back as JSON text. A path
 * that is not valid UTF-8 travels twice: as readable text in `path`, and as its own bytes in
 * `fs_path`, sent in Base64 under kPathBytesKey. Reading does not compare the two; check_stageable
 * does, so it has to run before the files are accepted. rehydrate_staged later sorts stored rows
 * by whether their file is still there, and staged_list_text writes out its result.
 */
#include "ingest/staging.hpp"

#include <sys/stat.h>

#include "core/media_kinds.hpp"
#include "core/strict_json_text.hpp"
#include "ingest/record_args.hpp"
#include "ingest/scan.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::ingest {

namespace {

// The five keys every staged file shows, in the order the page has them.
template <class Row>
void write_shown(core::json::TextWriter& out, const Row& row) {
  out.member("path", row.path);
  out.member("name", row.name);
  out.member("ext", row.ext);
  out.member("size_bytes", row.size_bytes);
  out.member("media_type", row.media_type);
}

void write_path_bytes(core::json::TextWriter& out, const std::optional<std::string>& fs_path) {
  if (fs_path) out.member(kPathBytesKey, text::base64_encode(*fs_path, text::Base64Alphabet::Standard));
}

void write_row(core::json::TextWriter& out, const StagedRow& row) {
  out.begin_object();
  write_shown(out, row);
  out.member("is_duplicate", row.is_duplicate);
  if (row.album_id) out.member("album_id", *row.album_id);
  if (row.album_name) out.member("album_name", *row.album_name);
  write_path_bytes(out, row.fs_path);
  out.end_object();
}

// Gives the first member with this key, as a pointer into `value` that must not outlive it. An
// array gives null, so a file sent in array form cannot carry path bytes.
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
  // The system would read the path only up to the NUL: another file than the one checked.
  if (bytes->find('\0') != std::string::npos) {
    return std::unexpected(std::string("invalid value: a path holding a NUL byte is refused"));
  }
  return std::move(*bytes);
}

std::string staged_files_text(const std::vector<StagedFile>& files) {
  core::json::TextWriter out;
  out.begin_array();
  for (const auto& file : files) {
    out.begin_object();
    write_shown(out, file);
    write_path_bytes(out, file.fs_path);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

std::expected<StagedFile, std::string> read_staged_file(const core::json::Value& value) {
  auto file = read_record_or_tuple<StagedFile>(value, "struct StagedFile");
  if (!file) return file;
  const core::json::Value* bytes = member(value, kPathBytesKey);
  // An explicit null counts the same as a missing key: the file then goes by `path` alone.
  if (!bytes || bytes->kind == core::json::Value::Kind::Null) return file;
  if (bytes->kind != core::json::Value::Kind::String) {
    return std::unexpected("invalid type: " + core::json::describe(*bytes) + ", expected a string for path_bytes");
  }
  auto path = path_from_bytes_text(bytes->string);
  if (!path) return std::unexpected(path.error());
  file->fs_path = std::move(*path);
  return file;
}

std::optional<StagedFile> read_plain_staged_file(const nlohmann::json& value) {
  // Even a null "path_bytes" gives none here, which leaves the reading of that key to
  // read_staged_file alone.
  if (!value.is_object() || value.contains(kPathBytesKey)) return std::nullopt;
  auto text = [&](const char* key) -> const std::string* {
    auto found = value.find(key);
    // get_ptr gives null when the value is not a string, so a wrong type and a missing key end in
    // the same test below.
    return found == value.end() ? nullptr : found->get_ptr<const std::string*>();
  };
  const std::string* path = text("path");
  const std::string* name = text("name");
  const std::string* ext = text("ext");
  const std::string* media_type = text("media_type");
  auto size = value.find("size_bytes");
  // The JSON parser stores a whole number without a sign as unsigned, so -1 and 1.5 both fail
  // here.
  if (!path || !name || !ext || !media_type || size == value.end() || !size->is_number_unsigned()) {
    return std::nullopt;
  }
  return StagedFile{*path, *name, *ext, size->get<std::uint64_t>(), *media_type, std::nullopt};
}

std::expected<void, std::string> check_stageable(const std::vector<StagedFile>& files) {
  for (const auto& file : files) {
    // Both forms must pass, because the bytes, when present, are what opens the file: a `path` of
    // "a.jpg" must not cover for bytes that name "a.txt".
    if (!core::importable_extension(file.path) || (file.fs_path && !core::importable_extension(*file.fs_path))) {
      return std::unexpected("not a photo, video or raw file: " + file.path);
    }
    // Repeats the conversion that made the shown text. The bytes "a", 0xFF, ".jpg" must come with
    // a `path` that has the replacement character in place of 0xFF.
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
    // lstat looks at the entry itself, so a link is dropped even when it leads to a regular file,
    // as is a folder or a missing file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      out.dropped_ids.push_back(row.id);
      continue;
    }
    // Overwritten by each kept row, so the last one decides: if it has no album, an earlier row's
    // album is cleared. Both are copied before the row is moved away.
    out.album_id = row.album_id;
    out.album_name = row.album_name;
    out.kept.push_back(std::move(row));
  }
  return out;
}

std::string staged_list_text(const Rehydrated& list) {
  core::json::TextWriter out;
  out.begin_object();
  out.key("files");
  out.begin_array();
  for (const auto& row : list.kept) write_row(out, row);
  out.end_array();
  // Only the number of dropped rows is written; their ids stay in `dropped_ids` for the caller.
  out.member("dropped", static_cast<std::uint64_t>(list.dropped_ids.size()));
  if (list.album_id) out.member("album_id", *list.album_id);
  if (list.album_name) out.member("album_name", *list.album_name);
  out.end_object();
  return out.take();
}

}  // namespace fennick::ingest
