// Scanning dropped or picked files and folders for importable media: one
// StagedFile per photo, video or raw file found, without opening any file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "ingest/walk.hpp"

namespace fennick::ingest {

using catalog::StagedFile;

// The record of one file given by path, or none when its extension is
// missing, not valid UTF-8 or not importable. A size that cannot be read is 0.
std::optional<StagedFile> staged_file_for_path(const std::string& path);

// Goes through the given paths in order: a folder (or a link to one) is
// walked and `found` gets each regular file below it whose extension is
// importable (with that extension normalised); a regular file (or a link to one) goes to `given` whatever its
// extension; anything else is skipped. Nothing is removed as a repeat.
void visit_paths(const std::vector<std::string>& paths, const std::function<void(const WalkEntry&, std::string ext)>& found,
                 const std::function<void(const std::string&)>& given, std::size_t max_open = kWalkOpenFolders);

// One record per importable file found, in walk order.
std::vector<StagedFile> scan_paths(const std::vector<std::string>& paths, std::size_t max_open = kWalkOpenFolders);

// The final component of a path as text; "photo" when it is not valid UTF-8.
std::string file_name_text(std::string_view path);

}  // namespace fennick::ingest

FENNICK_RECORD(fennick::catalog::StagedFile, required("path", &fennick::catalog::StagedFile::path),
               required("name", &fennick::catalog::StagedFile::name),
               required("ext", &fennick::catalog::StagedFile::ext),
               required("size_bytes", &fennick::catalog::StagedFile::size_bytes),
               required("media_type", &fennick::catalog::StagedFile::media_type));
