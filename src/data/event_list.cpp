/*
 * Asks the service for the user's events and turns each typed summary into a JSON object, keeping
 * the order in which they were received.
 */
#include "data/event_list.hpp"

#include "api/api_client.hpp"
#include "lib/command.hpp"

namespace fennick::data {

lib::AnswerJson serialize_event_summary(const api::EventSummary& summary) {
  lib::AnswerJson out = lib::AnswerJson::object();
  out["id"] = summary.id;
  out["name"] = summary.name;
  if (summary.date) out["date"] = *summary.date;
  if (summary.cover_url) out["cover_url"] = *summary.cover_url;
  out["is_uploadable"] = summary.is_uploadable;
  return out;
}

std::expected<lib::AnswerJson, std::string> list_events(lib::AppState& state) {
  // Without a client there is nothing to ask, so the command fails by name before any request.
  if (!state.api) return std::unexpected(lib::args::state_not_managed("list_events"));
  auto events = state.api->fetch_my_events();
  if (!events) return std::unexpected(events.error().to_string());
  lib::AnswerJson out = lib::AnswerJson::array();
  // No events gives an empty array, not an error.
  for (const auto& summary : *events) out.push_back(serialize_event_summary(summary));
  return out;
}

}  // namespace fennick::data
