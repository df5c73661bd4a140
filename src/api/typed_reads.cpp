/*
 * Reads the profile and the event list with authorized GET requests, handing back the first
 * failure in sending, status or decoding. Decoded event items are then consumed to build the
 * summaries.
 */
#include "api/typed_reads.hpp"

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "api/responses.hpp"

namespace fennick::api {

std::vector<EventSummary> summarize_event_items(std::vector<EventItem> items) {
  std::vector<EventSummary> out;
  out.reserve(items.size());
  for (auto& item : items) {
    EventSummary summary;
    // The id is copied here because the next statement moves it out, so the name must be set
    // first. Only a missing name falls back; an empty one is kept.
    summary.name = item.name ? std::move(*item.name) : item.event_id;
    summary.id = std::move(item.event_id);
    summary.date = item.event_date ? std::move(item.event_date) : std::move(item.created_at);
    summary.cover_url = std::move(item.cover_image_url);
    summary.is_uploadable = item.can_upload || item.can_manage || item.allow_participant_upload;
    out.push_back(std::move(summary));
  }
  return out;
}

core::Result<std::optional<PhotographerProfile>> ApiClient::fetch_photographer_profile() {
  auto answer = send_authorized(get_request(url("/photographers/me")));
  if (!answer) return core::fail(std::move(answer.error()));
  // These two statuses give a successful result without a profile, so they are tested before the
  // general status check.
  if (answer->status == 403 || answer->status == 404) return std::optional<PhotographerProfile>{};
  if (!answer->is_success()) return core::fail(backend_error(*answer));
  auto envelope = decode_body<PhotographerProfileEnvelope>(*answer);
  if (!envelope) return core::fail(std::move(envelope.error()));
  return PhotographerProfile{std::move(envelope->studio_name), envelope->total_events.value_or(0),
                             envelope->total_photos.value_or(0), std::move(envelope->promotion_tier)};
}

core::Result<std::vector<EventSummary>> ApiClient::fetch_my_events() {
  auto answer = send_authorized(get_request(url("/events/my")));
  if (!answer) return core::fail(std::move(answer.error()));
  // A 403 or 404 is an error here, unlike in the profile read.
  if (!answer->is_success()) return core::fail(backend_error(*answer));
  auto envelope = decode_body<EventsEnvelope>(*answer);
  if (!envelope) return core::fail(std::move(envelope.error()));
  return summarize_event_items(std::move(envelope->items));
}

}  // namespace fennick::api
