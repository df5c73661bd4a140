// The per-event staging list: reading StagedFile arguments, the fence that
// keeps anything but importable media out of it, and the check of staged
// files against the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/records.hpp"
#include "core/strict_json.hpp"

namespace fennick::ingest {

using catalog::StagedFile;
using catalog::StagedRow;

// The key beside "path" that carries a path's own bytes (Base64) when they
// are not valid UTF-8: the page shows "path" and hands this back unread.
inline constexpr std::string_view kPathBytesKey = "path_bytes";

// One `files` element: an object with the five keys (others ignored) or an
// array of exactly those five values in order; size_bytes a whole number
// that fits 64 unsigned bits (no sign, fraction or exponent). An object may
// also carry "path_bytes".
std::expected<StagedFile, std::string> read_staged_file(const core::json::Value& value);

// The usual `files` element read straight from the parsed message, without
// a strict copy of it first: an object whose five keys hold four strings and
// a whole number, and no "path_bytes". None for anything else, which
// read_staged_file then reads (and words the error for); what this gives is
// what read_staged_file gives for the same element.
std::optional<StagedFile> read_plain_staged_file(const nlohmann::json& value);

// The path's bytes from a "path_bytes" text; an error text when it is not Base64.
std::expected<std::string, std::string> path_from_bytes_text(std::string_view text);

// stage_paths' answer as JSON text: the five keys of each file, and
// "path_bytes" for a path that is not valid UTF-8. Written straight from the
// rows: a card of 100,000 files never becomes a tree.
std::string staged_files_text(const std::vector<StagedFile>& files);

// The staging list serves files to the interface, so only a path whose own
// extension is importable media may enter it (whatever `ext` claims): a page
// must not be able to stage "~/.ssh/id_rsa" and read it back. Path bytes
// must be what "path" shows.
std::expected<void, std::string> check_stageable(const std::vector<StagedFile>& files);

// The rows whose files can still be measured, the ids of those that cannot,
// and the album of the last row kept.
struct Rehydrated {
  std::vector<StagedRow> kept;
  std::vector<std::int64_t> dropped_ids;
  std::optional<std::int64_t> album_id;
  std::optional<std::string> album_name;
};

// One metadata query per row (following links), in list order; nothing is
// read from the files and nothing is refreshed from them.
Rehydrated rehydrate_staged(std::vector<StagedRow> rows);

// The answer of staged_list as JSON text: album keys left out when absent.
std::string staged_list_text(const Rehydrated& list);

}  // namespace fennick::ingest
