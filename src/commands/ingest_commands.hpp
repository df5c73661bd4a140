// The import, staging and local media commands: thin adapters from the
// interface's arguments to src/ingest, run on the pools as the work asks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "ingest/duplicates.hpp"
#include "ingest/import.hpp"
#include "ingest/queue_signals.hpp"
#include "ingest/scan.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::commands {

using Text = std::expected<std::string, std::string>;
using JsonAnswer = std::expected<lib::AnswerJson, std::string>;
// An answer written as JSON text by the command itself (long lists).
using JsonTextAnswer = std::expected<lib::AnswerText, std::string>;
using Nothing = std::expected<void, std::string>;

// The upload engine's wake-up and progress, as import and watches use them.
ingest::QueueSignals queue_signals(lib::AppState& state, lib::AppHandle app);

JsonTextAnswer stage_paths(std::vector<std::string> paths);
std::expected<ingest::ImportResult, std::string> import_paths(std::vector<std::string> paths, std::string event_id,
                                                              std::string event_name,
                                                              std::optional<std::int64_t> album_id,
                                                              std::optional<std::vector<std::string>> path_bytes,
                                                              lib::AppHandle app, lib::AppState& state);

JsonTextAnswer staged_list(std::string event_id, lib::AppState& state);
Nothing staged_add(std::string event_id, std::string event_name, lib::Json files,
                   std::optional<std::int64_t> album_id, std::optional<std::string> album_name,
                   lib::AppState& state);
// Staged rows are named by the path shown, or by "path_bytes" (Base64) for a path that is not UTF-8.
Nothing staged_remove(std::string event_id, std::string abs_path, std::optional<std::string> path_bytes,
                      lib::AppState& state);
Nothing staged_clear(std::string event_id, std::optional<std::vector<std::string>> only_paths,
                     std::optional<std::vector<std::string>> only_path_bytes, lib::AppState& state);
Nothing staged_mark_duplicates(std::string event_id, std::vector<std::string> dup_paths,
                               std::optional<std::vector<std::string>> dup_path_bytes, lib::AppState& state);
core::Result<void> staged_set_album(std::string event_id, std::optional<std::int64_t> album_id,
                                    std::optional<std::string> album_name, lib::AppState& state);

std::expected<std::vector<ingest::DupCheckFile>, std::string> check_duplicates(std::string event_id, lib::Json files,
                                                                               lib::AppState& state);

JsonAnswer start_watch(std::string path, std::string event_id, std::string event_name,
                       std::optional<std::int64_t> album_id, std::optional<std::string> album_name,
                       lib::AppHandle app, lib::AppState& state);
Nothing stop_watch(std::string canonical, lib::AppState& state);
Nothing stop_all_watches(lib::AppState& state);
JsonAnswer list_watches(lib::AppState& state);
// Null, or where the unreadable catalog found at start was kept and why.
JsonAnswer catalog_notice(lib::AppState& state);

core::Result<std::vector<catalog::LocalOriginal>> resolve_local_originals(std::vector<std::int64_t> media_ids,
                                                                          lib::AppState& state);
Text local_preview(std::string path, std::uint32_t max_edge);

std::vector<lib::Command> ingest_commands();

}  // namespace fennick::commands

FENNICK_RECORD(fennick::catalog::LocalOriginal, required("media_id", &fennick::catalog::LocalOriginal::media_id),
               required("path", &fennick::catalog::LocalOriginal::path));
