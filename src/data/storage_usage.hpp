// The library totals of the signed-in account: the profile's own counts as a
// floor under the sums of the per-event statistics of its first events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/strict_json.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::data {

// Events, from the start of the list, whose statistics are read.
inline constexpr std::size_t STATS_EVENT_LIMIT = 200;
// Statistics reads in flight at once.
inline constexpr std::size_t STATS_CONCURRENCY = 8;

// The counts of one event; all 0 when its statistics could not be read.
struct EventStatsTotals {
  std::uint64_t photos = 0;
  std::uint64_t videos = 0;
  std::uint64_t media = 0;
};

// From one statistics answer: a count is taken only when it is a
// non-negative whole JSON number; media falls back to photos + videos.
EventStatsTotals stats_totals(const nlohmann::json& answer);

struct StorageUsage {
  std::uint32_t photos = 0;
  std::uint32_t media = 0;
  std::uint32_t videos = 0;
  std::uint32_t events = 0;
  // The service reports no byte counts; the interface gets null for both.
  std::optional<std::uint64_t> used_bytes;
  std::optional<std::uint64_t> total_bytes;
};

struct ProfileCounts {
  std::uint32_t total_events = 0;
  std::uint32_t total_photos = 0;
};

// Sums the events' counts (saturating, then limited to the largest unsigned
// 32-bit value), lays the profile's photo count under photos and media, and
// takes the profile's event count unless it is 0.
StorageUsage combine_usage(const std::optional<ProfileCounts>& profile, std::size_t listed_events,
                           const std::vector<EventStatsTotals>& stats);

// Keys photos, media, videos, events, used_bytes, total_bytes (both null).
lib::AnswerJson serialize_storage_usage(const StorageUsage& usage);

// Fails only when the event list cannot be read (with its error text): zeros
// there would overwrite the interface's good totals. The profile and each
// event's statistics count as absent when they fail.
std::expected<lib::AnswerJson, std::string> storage_usage(lib::AppState& state);

}  // namespace fennick::data

FENNICK_RECORD(fennick::data::StorageUsage, required("photos", &fennick::data::StorageUsage::photos),
               required("media", &fennick::data::StorageUsage::media),
               required("videos", &fennick::data::StorageUsage::videos),
               required("events", &fennick::data::StorageUsage::events),
               required("used_bytes", &fennick::data::StorageUsage::used_bytes),
               required("total_bytes", &fennick::data::StorageUsage::total_bytes));
