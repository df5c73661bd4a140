// The service's answer records and the one record the program writes (DupCheckFile).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/strict_json.hpp"

namespace fennick::api {

// Answer of the token refresh; the access token is required here.
struct RefreshResp {
  // Required means present, not filled: a blank token still reads, and refresh_access_token turns
  // it into AuthExpired.
  std::string access_token;
  // Empty when the answer carries none, so test it before replacing a token already held.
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
  // Optional, unlike in RefreshResp: the answer {} reads with both tokens empty instead of
  // failing.
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
};

// A missing key reads as 0, so a reader cannot tell it from a zero the service sent.
struct OtpChallenge {
  std::uint32_t expires_in = 0;
  std::uint32_t resend_available_in = 0;  // seconds before another code may be asked for
};

// Every key may be missing, and an absent value stays distinct from an empty string.
struct AccountEnvelope {
  std::optional<std::string> full_name;
  std::optional<std::string> email;
  std::optional<std::string> role;
};

struct PhotographerProfileEnvelope {
  std::optional<std::string> studio_name;
  // Optional rather than 0 by default, so an unknown total is not mistaken for a photographer
  // without events; the same holds for total_photos.
  std::optional<std::uint32_t> total_events;
  std::optional<std::uint32_t> total_photos;
  std::optional<std::string> promotion_tier;
};

// The nine keys stand at the top level of the settings answer.
struct PublicSettingsEnvelope {
  std::optional<std::string> default_event_cover_url;
  // Absent differs from 0.0, which is a value of its own. The two coordinates are read
  // independently, so one can be present without the other.
  std::optional<double> default_event_cover_focal_x;
  std::optional<double> default_event_cover_focal_y;
  // Each switch starts as false, so a key missing from the answer leaves that feature off.
  bool gallery_zip_export_enabled = false;
  bool browse_by_person_enabled = false;
  bool plugin_tokens_enabled = false;
  bool ai_cull_enabled = false;
  bool cloud_sync_enabled = false;
  bool team_chat_enabled = false;
};

// Both keys are required, so after a successful read the id came from the service; the initial 0
// only shows in a record built in code.
struct PresignResponse {
  std::int64_t media_id = 0;
  std::string upload_url;
};

// All four keys are required, so one missing key fails the whole read even when both ids are
// there. MultipartIds covers that case.
struct MultipartCreate {
  std::int64_t media_id = 0;
  std::string upload_id;
  std::uint64_t part_size = 0;
  std::uint32_t part_count = 0;
};

// The ids of a multipart create answer alone: what lets an upload whose plan
// cannot be used be aborted.
struct MultipartIds {
  // The answer {"media_id": 7, "upload_id": "u"} fails as MultipartCreate for want of part_size
  // and part_count, but reads here and gives what an abort needs.
  std::int64_t media_id = 0;
  std::string upload_id;
};

struct PartUrlResponse {
  std::string url;
};

// The keys are independent: {"is_duplicate": true} reads with no id, so test the id itself before
// using it.
struct CompleteResponse {
  bool is_duplicate = false;
  std::optional<std::int64_t> duplicate_of_media_id;
};

// Read leniently: an entry without the duplicate key counts as not a duplicate, and one without a
// filename reads with an empty name instead of failing the whole list.
struct DupCheckResult {
  std::string filename;
  std::int64_t size = 0;
  bool duplicate = false;
};

// A missing results key gives an empty list, the same as an answer that lists nothing.
struct DupCheckEnvelope {
  std::vector<DupCheckResult> results;
};

// A local file named to the duplicate check; both keys are required when read
// from the interface's arguments.
struct DupCheckFile {
  std::string filename;
  // Signed 64-bit like DupCheckResult::size, so the two compare without a sign conversion.
  std::int64_t size = 0;
};

}  // namespace fennick::api

// In these lists required fails the read when the key is absent, while defaulted leaves the
// member's initial value. The quoted text is the JSON key: a member can be renamed freely, but
// changing the string changes what is read.
FENNICK_RECORD(fennick::api::RefreshResp, required("access_token", &fennick::api::RefreshResp::access_token),
               defaulted("refresh_token", &fennick::api::RefreshResp::refresh_token));
FENNICK_RECORD(fennick::api::OtpSessionResponse, required("access_token", &fennick::api::OtpSessionResponse::access_token),
               defaulted("refresh_token", &fennick::api::OtpSessionResponse::refresh_token));
// Both keys are defaulted, which is what lets a sign-in answer without tokens reach the command
// that judges it.
FENNICK_RECORD(fennick::api::SessionTokens, defaulted("access_token", &fennick::api::SessionTokens::access_token),
               defaulted("refresh_token", &fennick::api::SessionTokens::refresh_token));
FENNICK_RECORD(fennick::api::OtpChallenge, defaulted("expires_in", &fennick::api::OtpChallenge::expires_in),
               defaulted("resend_available_in", &fennick::api::OtpChallenge::resend_available_in));
FENNICK_RECORD(fennick::api::AccountEnvelope, defaulted("full_name", &fennick::api::AccountEnvelope::full_name),
               defaulted("email", &fennick::api::AccountEnvelope::email),
               defaulted("role", &fennick::api::AccountEnvelope::role));
FENNICK_RECORD(fennick::api::PhotographerProfileEnvelope,
               defaulted("studio_name", &fennick::api::PhotographerProfileEnvelope::studio_name),
               defaulted("total_events", &fennick::api::PhotographerProfileEnvelope::total_events),
               defaulted("total_photos", &fennick::api::PhotographerProfileEnvelope::total_photos),
               defaulted("promotion_tier", &fennick::api::PhotographerProfileEnvelope::promotion_tier));
// With every key defaulted, an empty object reads as no cover, no focal point and all six switches
// off.
FENNICK_RECORD(fennick::api::PublicSettingsEnvelope,
               defaulted("default_event_cover_url", &fennick::api::PublicSettingsEnvelope::default_event_cover_url),
               defaulted("default_event_cover_focal_x", &fennick::api::PublicSettingsEnvelope::default_event_cover_focal_x),
               defaulted("default_event_cover_focal_y", &fennick::api::PublicSettingsEnvelope::default_event_cover_focal_y),
               defaulted("gallery_zip_export_enabled", &fennick::api::PublicSettingsEnvelope::gallery_zip_export_enabled),
               defaulted("browse_by_person_enabled", &fennick::api::PublicSettingsEnvelope::browse_by_person_enabled),
               defaulted("plugin_tokens_enabled", &fennick::api::PublicSettingsEnvelope::plugin_tokens_enabled),
               defaulted("ai_cull_enabled", &fennick::api::PublicSettingsEnvelope::ai_cull_enabled),
               defaulted("cloud_sync_enabled", &fennick::api::PublicSettingsEnvelope::cloud_sync_enabled),
               defaulted("team_chat_enabled", &fennick::api::PublicSettingsEnvelope::team_chat_enabled));
FENNICK_RECORD(fennick::api::PresignResponse, required("media_id", &fennick::api::PresignResponse::media_id),
               required("upload_url", &fennick::api::PresignResponse::upload_url));
FENNICK_RECORD(fennick::api::MultipartCreate, required("media_id", &fennick::api::MultipartCreate::media_id),
               required("upload_id", &fennick::api::MultipartCreate::upload_id),
               required("part_size", &fennick::api::MultipartCreate::part_size),
               required("part_count", &fennick::api::MultipartCreate::part_count));
// These two keys must stay the same as in MultipartCreate, because both records are read from the
// same answer.
FENNICK_RECORD(fennick::api::MultipartIds, required("media_id", &fennick::api::MultipartIds::media_id),
               required("upload_id", &fennick::api::MultipartIds::upload_id));
FENNICK_RECORD(fennick::api::PartUrlResponse, required("url", &fennick::api::PartUrlResponse::url));
FENNICK_RECORD(fennick::api::CompleteResponse, defaulted("is_duplicate", &fennick::api::CompleteResponse::is_duplicate),
               defaulted("duplicate_of_media_id", &fennick::api::CompleteResponse::duplicate_of_media_id));
FENNICK_RECORD(fennick::api::DupCheckResult, defaulted("filename", &fennick::api::DupCheckResult::filename),
               defaulted("size", &fennick::api::DupCheckResult::size),
               defaulted("duplicate", &fennick::api::DupCheckResult::duplicate));
FENNICK_RECORD(fennick::api::DupCheckEnvelope, defaulted("results", &fennick::api::DupCheckEnvelope::results));
// Stricter than DupCheckResult, which shares these two keys: {} is refused here but reads there.
FENNICK_RECORD(fennick::api::DupCheckFile, required("filename", &fennick::api::DupCheckFile::filename),
               required("size", &fennick::api::DupCheckFile::size));

