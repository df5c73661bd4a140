/*
 * Deletes or restores media of one event by posting the ids in consecutive chunks and counting
 * what the service accepted. Both commands hand their path segment to run_batch, which wraps the
 * shared API client as a Sender; batch_media_action does the splitting and counting through that
 * Sender alone, so it needs no AppState. The first failed chunk ends the run, and the counts then
 * survive only inside the error text.
 */
#include "data/batch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "data/frame.hpp"
#include "lib/command.hpp"

namespace fennick::data {

std::expected<MediaBatchResult, std::string> batch_media_action(const Sender& send, std::string_view command,
                                                                const std::string& event_id,
                                                                std::string_view action,
                                                                const std::vector<std::int64_t>& media_ids,
                                                                bool cull) {
  Args args;
  args.set("eventId", event_id);
  args.set("action", std::string(action));
  // Filled once, ahead of the loop, so an event id that is refused here fails before anything is
  // sent.
  auto path = fill_path(command, "/events/{eventId}/media/{action}", args);
  if (!path) return std::unexpected(std::move(path.error()));

  MediaBatchResult result;
  result.requested = media_ids.size();
  // With 250 ids this posts positions 0-99, 100-199 and 200-249. An empty list sends no request
  // and succeeds with all counts zero.
  for (std::size_t start = 0; start < media_ids.size(); start += BATCH_CHUNK) {
    std::size_t end = std::min(media_ids.size(), start + BATCH_CHUNK);
    nlohmann::json body = {{"media_ids", std::vector<std::int64_t>(media_ids.begin() + start, media_ids.begin() + end)}};
    if (action == "batch-delete") body["cull"] = cull;
    ServiceRequest request{.method = Method::Post, .path = *path, .body = std::move(body)};
    auto answer = send(request);
    // If the third chunk of 250 ids fails in a delete, the text reads "after 200/250 already
    // batch-deleted"; the "d" completes the action word.
    if (!answer) {
      // Chunks already accepted stay done on the service; say how far we got
      // so the interface can send the rest again.
      return std::unexpected(fmt::format("{} (after {}/{} already {}d \u2014 retry the rest)",
                                         answer.error().to_string(), result.processed, result.requested,
                                         action));
    }
    result.processed += end - start;
    result.chunks += 1;
  }
  return result;
}

lib::AnswerJson write_batch_result(const MediaBatchResult& result) { return core::json::write_value(result); }

namespace {

std::expected<lib::AnswerJson, std::string> run_batch(std::string_view command, const std::string& event_id,
                                                      std::string_view action,
                                                      const std::vector<std::int64_t>& media_ids, bool cull,
                                                      lib::AppState& state) {
  if (!state.api) return std::unexpected(lib::args::state_not_managed(command));
  api::ApiClient& client = *state.api;
  // Holds the client by reference, so this Sender must not outlive the call.
  Sender send = [&client](const ServiceRequest& request) { return send_request(client, request); };
  auto result = batch_media_action(send, command, event_id, action, media_ids, cull);
  if (!result) return std::unexpected(std::move(result.error()));
  return write_batch_result(*result);
}

}  // namespace

std::expected<lib::AnswerJson, std::string> batch_delete(std::string eventId, std::vector<std::int64_t> mediaIds,
                                                         std::optional<bool> cull, lib::AppState& state) {
  // A missing cull flag is sent as false.
  return run_batch("batch_delete", eventId, "batch-delete", mediaIds, cull.value_or(false), state);
}

std::expected<lib::AnswerJson, std::string> batch_restore(std::string eventId, std::vector<std::int64_t> mediaIds,
                                                          lib::AppState& state) {
  // The false is a filler: cull goes into the body for batch-delete only.
  return run_batch("batch_restore", eventId, "batch-restore", mediaIds, false, state);
}

}  // namespace fennick::data
