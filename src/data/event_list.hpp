// The photographer's events as the dashboard and the pickers list them.
#pragma once

#include <expected>
#include <string>

#include "api/typed_reads.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::data {

// Keys in the order id, name, date, cover_url, is_uploadable; an absent date
// or cover leaves its key out (no null).
lib::AnswerJson serialize_event_summary(const api::EventSummary& summary);

// GET /events/my through the client's typed read: every status outside 2xx,
// 403 included, is "backend {}: {}"; an unreadable list a network error.
std::expected<lib::AnswerJson, std::string> list_events(lib::AppState& state);

}  // namespace fennick::data
