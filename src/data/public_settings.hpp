// The service's public settings: the default event cover and the feature
// switches, read strictly and completed with their defaults, because the
// interface relies on every key being there.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "api/records.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::api {
class ApiClient;
}

namespace fennick::data {

// Where the cover's focal point sits when the service names none.
inline constexpr double DEFAULT_COVER_FOCAL = 0.5;

// GET /system/settings along the authorised road: every status outside 2xx,
// 403 included, is Backend; an answer that does not read strictly as the
// envelope (a switch given as null, a value of the wrong type, a key given
// twice) is Http "error decoding response body".
core::Result<api::PublicSettingsEnvelope> fetch_public_settings(api::ApiClient& client);

// The nine keys in their fixed order: a blank cover URL becomes null (a
// non-blank one is kept untrimmed), an absent focal value DEFAULT_COVER_FOCAL.
lib::AnswerJson serialize_public_settings(const api::PublicSettingsEnvelope& envelope);

std::expected<lib::AnswerJson, std::string> system_settings(lib::AppState& state);

}  // namespace fennick::data
