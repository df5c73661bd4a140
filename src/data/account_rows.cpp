// The account, plugin-token, camera, download-lookup, statistics and zip-export
// commands that only forward one request to the service: one row each.
#include <algorithm>

#include "data/data_commands.hpp"

namespace fennick::data {
namespace {

const Arg kEvent{"eventId", Kind::String};
const Arg kActing{"actingPhotographerId", Kind::OptString};

Arg id(std::string key) { return {std::move(key), Kind::I64}; }

// The service answers at most this many entries per engagement list.
constexpr std::uint32_t ENGAGEMENT_TOP_MAX = 50;

// 0 asks for one entry; anything above the service's maximum asks for that.
ArgValue clamp_top(const ArgValue& value) {
  return std::clamp(std::get<std::uint32_t>(value), std::uint32_t{1}, ENGAGEMENT_TOP_MAX);
}

// The service sorts by the last download or by the count; any other word,
// whatever its case or spacing, means the count.
ArgValue sort_order(const ArgValue& value) {
  return std::string(std::get<std::string>(value) == "last" ? "last" : "count");
}

}  // namespace

std::vector<Row> account_rows() {
  using enum Method;
  return {
      // Account reads.
      {.name = "plans_mine", .method = Get, .path = "/plans/mine"},
      {.name = "profile_full", .method = Get, .path = "/photographers/me"},
      {.name = "pro_status", .method = Get, .path = "/orders/photographer-pro"},
      {.name = "packages_catalog", .args = {{"roleScope", Kind::String}}, .method = Get, .path = "/packages",
       .query = {{"role_scope", "roleScope"}}},
      // An empty event id is sent as an empty value, not left out.
      {.name = "activity_list", .args = {{"eventId", Kind::OptString}, {"limit", Kind::U32}, {"offset", Kind::U32}},
       .method = Get, .path = "/activity",
       .query = {{"limit", "limit"}, {"offset", "offset"}, {"event_id", "eventId", Take::IfGiven}}},
      {.name = "managed_pages", .method = Get, .path = "/me/managed-pages",
       .answer = AnswerMode::EmptyItemsWhenRefused},

      // Plugin tokens, also on behalf of a managed studio. The new token's
      // secret passes through to the interface and nowhere else.
      {.name = "plugin_tokens_list", .args = {kActing}, .method = Get, .path = "/photographer/plugin-tokens",
       .acting = "actingPhotographerId"},
      {.name = "plugin_token_create", .args = {{"label", Kind::String}, kActing}, .method = Post,
       .path = "/photographer/plugin-tokens", .body = Body::object({{"label", "label"}}),
       .acting = "actingPhotographerId"},
      {.name = "plugin_token_revoke", .args = {id("id"), kActing}, .method = Delete,
       .path = "/photographer/plugin-tokens/{id}", .acting = "actingPhotographerId"},

      // Camera sessions (the session's password passes through likewise).
      {.name = "camera_access", .method = Get, .path = "/camera-ingest/access"},
      {.name = "camera_models", .method = Get, .path = "/camera-models"},
      {.name = "camera_session_create",
       .args = {kEvent, {"modelKey", Kind::OptString}, {"protocolPref", Kind::OptString},
                {"targetAlbumId", Kind::OptI64}},
       .method = Post,
       .path = "/events/{eventId}/camera-sessions",
       .body = Body::object({{"model_key", "modelKey", Take::IfGiven},
                             {"protocol_pref", "protocolPref", Take::IfGiven},
                             {"target_album_id", "targetAlbumId", Take::IfGiven}})},
      {.name = "camera_session_status", .args = {kEvent, {"sessionId", Kind::String}}, .method = Get,
       .path = "/events/{eventId}/camera-sessions/{sessionId}"},
      {.name = "camera_session_revoke", .args = {kEvent, {"sessionId", Kind::String}}, .method = Delete,
       .path = "/events/{eventId}/camera-sessions/{sessionId}"},

      // Download lookups the interface may ask for on their own.
      {.name = "raw_original_url", .args = {kEvent, id("mediaId")}, .method = Get,
       .path = "/events/{eventId}/media/{mediaId}/raw-original"},
      {.name = "download_quota", .args = {kEvent}, .method = Get, .path = "/events/{eventId}/download-quota"},

      // Statistics and zip exports.
      {.name = "event_engagement", .args = {kEvent, {"top", Kind::U32}}, .method = Get,
       .path = "/events/{eventId}/engagement", .query = {{"top", "top", Take::Always, &clamp_top}}},
      {.name = "download_activity",
       .args = {kEvent, {"anonymize", Kind::Bool}, {"sort", Kind::String}, {"includeStaff", Kind::Bool},
                {"limit", Kind::U32}, {"offset", Kind::U32}},
       .method = Get,
       .path = "/events/{eventId}/download-activity",
       .query = {{"anonymize", "anonymize"},
                 {"sort", "sort", Take::Always, &sort_order},
                 {"include_staff", "includeStaff"},
                 {"limit", "limit"},
                 {"offset", "offset"}}},
      // An empty id list asks for the whole gallery. A refusal carries the
      // service's Retry-After (a whole gallery once a day).
      {.name = "export_zip_start", .args = {kEvent, {"mediaIds", Kind::I64List}, {"size", Kind::String}},
       .method = Post, .path = "/events/{eventId}/gallery/export-zip",
       .body = Body::object({{"media_ids", "mediaIds", Take::NonEmpty}, {"size", "size"}}),
       .answer = AnswerMode::RetryAfter},
      {.name = "export_zip_status", .args = {kEvent, id("jobId")}, .method = Get,
       .path = "/events/{eventId}/gallery/export-zip/{jobId}"},
  };
}

}  // namespace fennick::data
