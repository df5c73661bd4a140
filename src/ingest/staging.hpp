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

// One `files` element: an object with the five keys (others ignored) or an
// array of exactly those five values in order; size_bytes a whole number
// that fits 64 unsigned bits (no sign, fraction or exponent).
std::expected<StagedFile, std::string> read_staged_file(const core::json::Value& value);

// The staging list serves files to the interface, so only a path whose own
// extension is importable media may enter it (whatever `ext` claims): a page
// must not be able to stage "~/.ssh/id_rsa" and read it back.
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

// The answer of staged_list: album keys left out when absent.
nlohmann::ordered_json staged_list_json(const Rehydrated& list);

}  // namespace fennick::ingest
