// Deleting and restoring media in batches: the ids go to the service in
// chunks, one request after another, and a failure says how far it got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/strict_json.hpp"
#include "data/service_request.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::data {

// The most media ids one batch request carries.
inline constexpr std::size_t BATCH_CHUNK = 100;

struct MediaBatchResult {
  std::uint64_t requested = 0;
  std::uint64_t processed = 0;  // ids in chunks the service accepted
  std::uint64_t chunks = 0;     // requests the service accepted
};

// `action` is the last path segment, "batch-delete" or "batch-restore"; only
// batch-delete sends the cull flag. `command` names the caller in an argument
// error about the event id.
std::expected<MediaBatchResult, std::string> batch_media_action(const Sender& send, std::string_view command,
                                                                const std::string& event_id,
                                                                std::string_view action,
                                                                const std::vector<std::int64_t>& media_ids,
                                                                bool cull);

lib::AnswerJson write_batch_result(const MediaBatchResult& result);

std::expected<lib::AnswerJson, std::string> batch_delete(std::string eventId, std::vector<std::int64_t> mediaIds,
                                                         std::optional<bool> cull, lib::AppState& state);
std::expected<lib::AnswerJson, std::string> batch_restore(std::string eventId, std::vector<std::int64_t> mediaIds,
                                                          lib::AppState& state);

}  // namespace fennick::data

FENNICK_RECORD(fennick::data::MediaBatchResult, required("chunks", &fennick::data::MediaBatchResult::chunks),
               required("processed", &fennick::data::MediaBatchResult::processed),
               required("requested", &fennick::data::MediaBatchResult::requested));
