// The service's answer records and the one record the program writes (DupCheckFile).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/strict_json.hpp"

namespace fennick::api {

// Answer of the token refresh; the access token is required here.
struct RefreshResp {
  std::string access_token;
  std::optional<std::string> refresh_token;
};

// Answer of the Google code exchange: the same shape as RefreshResp.
struct OtpSessionResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
};

// Answer of login, signup and verify-otp. An answer without an access token
// still reads; the sign-in commands decide what it means.
struct SessionTokens {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
};

struct OtpChallenge {
  std::uint32_t expires_in = 0;
  std::uint32_t resend_available_in = 0;  // seconds before another code may be asked for
};

struct AccountEnvelope {
  std::optional<std::string> full_name;
  std::optional<std::string> email;
  std::optional<std::string> role;
};

struct PhotographerProfileEnvelope {
  std::optional<std::string> studio_name;
  std::optional<std::uint32_t> total_events;
  std::optional<std::uint32_t> total_photos;
  std::optional<std::string> promotion_tier;
};

// The nine keys stand at the top level of the settings answer.
struct PublicSettingsEnvelope {
  std::optional<std::string> default_event_cover_url;
  std::optional<double> default_event_cover_focal_x;
  std::optional<double> default_event_cover_focal_y;
  bool gallery_zip_export_enabled = false;
  bool browse_by_person_enabled = false;
  bool plugin_tokens_enabled = false;
  bool ai_cull_enabled = false;
  bool cloud_sync_enabled = false;
  bool team_chat_enabled = false;
};

struct PresignResponse {
  std::int64_t media_id = 0;
  std::string upload_url;
};

struct MultipartCreate {
  std::int64_t media_id = 0;
  std::string upload_id;
  std::uint64_t part_size = 0;
  std::uint32_t part_count = 0;
};

struct PartUrlResponse {
  std::string url;
};

struct CompleteResponse {
  bool is_duplicate = false;
  std::optional<std::int64_t> duplicate_of_media_id;
};

struct DupCheckResult {
  std::string filename;
  std::int64_t size = 0;
  bool duplicate = false;
};

struct DupCheckEnvelope {
  std::vector<DupCheckResult> results;
};

// A local file named to the duplicate check; both keys are required when read
// from the interface's arguments.
struct DupCheckFile {
  std::string filename;
  std::int64_t size = 0;
};

}  // namespace fennick::api

FENNICK_RECORD(fennick::api::RefreshResp, required("access_token", &RefreshResp::access_token),
               defaulted("refresh_token", &RefreshResp::refresh_token));
FENNICK_RECORD(fennick::api::OtpSessionResponse, required("access_token", &OtpSessionResponse::access_token),
               defaulted("refresh_token", &OtpSessionResponse::refresh_token));
FENNICK_RECORD(fennick::api::SessionTokens, defaulted("access_token", &SessionTokens::access_token),
               defaulted("refresh_token", &SessionTokens::refresh_token));
FENNICK_RECORD(fennick::api::OtpChallenge, defaulted("expires_in", &OtpChallenge::expires_in),
               defaulted("resend_available_in", &OtpChallenge::resend_available_in));
FENNICK_RECORD(fennick::api::AccountEnvelope, defaulted("full_name", &AccountEnvelope::full_name),
               defaulted("email", &AccountEnvelope::email),
               defaulted("role", &AccountEnvelope::role));
FENNICK_RECORD(fennick::api::PhotographerProfileEnvelope,
               defaulted("studio_name", &PhotographerProfileEnvelope::studio_name),
               defaulted("total_events", &PhotographerProfileEnvelope::total_events),
               defaulted("total_photos", &PhotographerProfileEnvelope::total_photos),
               defaulted("promotion_tier", &PhotographerProfileEnvelope::promotion_tier));
FENNICK_RECORD(fennick::api::PublicSettingsEnvelope,
               defaulted("default_event_cover_url", &PublicSettingsEnvelope::default_event_cover_url),
               defaulted("default_event_cover_focal_x", &PublicSettingsEnvelope::default_event_cover_focal_x),
               defaulted("default_event_cover_focal_y", &PublicSettingsEnvelope::default_event_cover_focal_y),
               defaulted("gallery_zip_export_enabled", &PublicSettingsEnvelope::gallery_zip_export_enabled),
               defaulted("browse_by_person_enabled", &PublicSettingsEnvelope::browse_by_person_enabled),
               defaulted("plugin_tokens_enabled", &PublicSettingsEnvelope::plugin_tokens_enabled),
               defaulted("ai_cull_enabled", &PublicSettingsEnvelope::ai_cull_enabled),
               defaulted("cloud_sync_enabled", &PublicSettingsEnvelope::cloud_sync_enabled),
               defaulted("team_chat_enabled", &PublicSettingsEnvelope::team_chat_enabled));
FENNICK_RECORD(fennick::api::PresignResponse, required("media_id", &PresignResponse::media_id),
               required("upload_url", &PresignResponse::upload_url));
FENNICK_RECORD(fennick::api::MultipartCreate, required("media_id", &MultipartCreate::media_id),
               required("upload_id", &MultipartCreate::upload_id),
               required("part_size", &MultipartCreate::part_size),
               required("part_count", &MultipartCreate::part_count));
FENNICK_RECORD(fennick::api::PartUrlResponse, required("url", &PartUrlResponse::url));
FENNICK_RECORD(fennick::api::CompleteResponse, defaulted("is_duplicate", &CompleteResponse::is_duplicate),
               defaulted("duplicate_of_media_id", &CompleteResponse::duplicate_of_media_id));
FENNICK_RECORD(fennick::api::DupCheckResult, defaulted("filename", &DupCheckResult::filename),
               defaulted("size", &DupCheckResult::size),
               defaulted("duplicate", &DupCheckResult::duplicate));
FENNICK_RECORD(fennick::api::DupCheckEnvelope, defaulted("results", &DupCheckEnvelope::results));
FENNICK_RECORD(fennick::api::DupCheckFile, required("filename", &DupCheckFile::filename),
               required("size", &DupCheckFile::size));

