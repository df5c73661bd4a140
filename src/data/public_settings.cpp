/*
 * Fetches the service's settings and reshapes them into the answer the interface gets, or into an
 * error text. system_settings runs the two steps in order: the fetch gives a typed envelope or an
 * error, and the serializer, which has no failure path, fills the envelope's gaps. Nothing is
 * cached here, so each call sends a new request.
 */
#include "data/public_settings.hpp"

#include "api/api_client.hpp"
#include "api/responses.hpp"
#include "lib/command.hpp"
#include "platform/text/ids.hpp"

namespace fennick::data {

core::Result<api::PublicSettingsEnvelope> fetch_public_settings(api::ApiClient& client) {
  auto answer = client.send_authorized(api::get_request(client.url("/system/settings")));
  if (!answer) return core::fail(std::move(answer.error()));
  if (!answer->is_success()) return core::fail(api::backend_error(*answer));
  return api::decode_body<api::PublicSettingsEnvelope>(*answer);
}

lib::AnswerJson serialize_public_settings(const api::PublicSettingsEnvelope& e) {
  lib::AnswerJson out = lib::AnswerJson::object();
  const auto& url = e.default_event_cover_url;
  // Trimming only decides between text and null: "  " becomes null, while " a.jpg " goes out with
  // its spaces. The null test comes first because the URL is optional.
  out["default_event_cover_url"] =
      url && !text::trim_unicode(*url).empty() ? lib::AnswerJson(*url) : lib::AnswerJson(nullptr);
  // Only an absent value gets the default; a focal point of 0.0 stays 0.0.
  out["default_event_cover_focal_x"] = e.default_event_cover_focal_x.value_or(DEFAULT_COVER_FOCAL);
  out["default_event_cover_focal_y"] = e.default_event_cover_focal_y.value_or(DEFAULT_COVER_FOCAL);
  out["gallery_zip_export_enabled"] = e.gallery_zip_export_enabled;
  out["browse_by_person_enabled"] = e.browse_by_person_enabled;
  out["plugin_tokens_enabled"] = e.plugin_tokens_enabled;
  out["ai_cull_enabled"] = e.ai_cull_enabled;
  out["cloud_sync_enabled"] = e.cloud_sync_enabled;
  out["team_chat_enabled"] = e.team_chat_enabled;
  return out;
}

std::expected<lib::AnswerJson, std::string> system_settings(lib::AppState& state) {
  if (!state.api) return std::unexpected(lib::args::state_not_managed("system_settings"));
  auto envelope = fetch_public_settings(*state.api);
  if (!envelope) return std::unexpected(envelope.error().to_string());
  return serialize_public_settings(*envelope);
}

}  // namespace fennick::data
