/*
 * Turns paths into StagedFile records using only names and metadata. visit_paths sorts each path
 * into a folder to walk or a single file, and scan_paths builds a record from either callback, so
 * the records follow the order of the paths given.
 */
#include "ingest/scan.hpp"

#include <sys/stat.h>

#include "core/media_kinds.hpp"
#include "platform/text/ids.hpp"

namespace fennick::ingest {

namespace {

StagedFile record(std::string_view path, std::string ext, std::uint64_t size) {
  // Taken before `ext` is moved into the record below.
  std::string kind(core::media_kind_for_extension(ext));
  std::string shown = text::utf8_lossy(path);
  std::optional<std::string> own_bytes;
  // The shown text differs from the path only when invalid UTF-8 was replaced. The real bytes are
  // then kept beside it, as the shown text would no longer open the file.
  if (shown != path) own_bytes = std::string(path);
  return StagedFile{std::move(shown), file_name_text(path), std::move(ext), size, std::move(kind), std::move(own_bytes)};
}

}  // namespace

// Trailing slashes are dropped first, so "/a/b/" gives "b"; a lone "/" keeps its slash and gives
// an empty name.
std::string file_name_text(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (text::utf8_lossy(name) != name) return "photo";
  return std::string(name);
}

std::optional<StagedFile> staged_file_for_path(const std::string& path) {
  auto ext = core::importable_extension(path);
  if (!ext) return std::nullopt;
  struct stat st;
  std::uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return record(path, std::move(*ext), size);
}

void visit_paths(const std::vector<std::string>& paths, const std::function<void(const WalkEntry&, std::string ext)>& found,
                 const std::function<void(const std::string&)>& given, std::size_t max_open) {
  for (const std::string& path : paths) {
    struct stat st;
    // A path that cannot be measured is skipped without an error, and the remaining paths are
    // still visited.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      walk_files(
          path,
          [&](const WalkEntry& entry) {
            if (auto ext = core::importable_extension(entry.name())) found(entry, std::move(*ext));
          },
          max_open);
    } else if (S_ISREG(st.st_mode)) {
      given(path);
    }
  }
}

std::vector<StagedFile> scan_paths(const std::vector<std::string>& paths, std::size_t max_open) {
  std::vector<StagedFile> out;
  visit_paths(
      paths,
      [&](const WalkEntry& entry, std::string ext) {
        struct stat st;
        // An entry that vanished since it was listed is still recorded, with size 0.
        std::uint64_t size = entry.stat(st) ? static_cast<std::uint64_t>(st.st_size) : 0;
        out.push_back(record(entry.path(), std::move(ext), size));
      },
      [&](const std::string& path) {
        if (auto file = staged_file_for_path(path)) out.push_back(std::move(*file));
      },
      max_open);
  return out;
}

}  // namespace fennick::ingest
