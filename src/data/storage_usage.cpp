/*
 * Builds the account's totals from up to three reads: the profile for some roles, the event list,
 * and the statistics of the first listed events. The statistics are read by several threads that
 * share one index counter and write to separate slots of one result list. Failed slots are then
 * dropped, the rest is summed in 64 bits, and the sums are narrowed to 32 bits and reconciled with
 * the profile. Only the event list, or a failure of every statistics read, can turn the result
 * into an error once the client exists.
 */
#include "data/storage_usage.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "api/api_client.hpp"
#include "data/frame.hpp"
#include "lib/command.hpp"

namespace fennick::data {
namespace {

// The JSON library keeps signed and unsigned whole numbers apart, so both are tested: a signed 12
// is accepted, while -1, 12.0 and "12" give no value. The object test lets an answer such as null
// or a list count as having no figures.
std::optional<std::uint64_t> count(const nlohmann::json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(key);
  if (it == answer.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left above a, because a + b itself would wrap round to a small
  // number.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint32_t clamp_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

using StatsRead = std::expected<EventStatsTotals, std::string>;

StatsRead read_event_stats(api::ApiClient& client, const std::string& event_id) {
  Args args;
  args.set("eventId", event_id);
  // Going through the template encodes the id as one path segment; an id that cannot be one fails
  // here, before a request is sent.
  auto path = fill_path("storage_usage", "/events/{eventId}/stats", args);
  if (!path) return std::unexpected(std::move(path.error()));
  // A reader thread must not end the process: a failure of any kind is this
  // event's failure.
  try {
    auto answer = send_request(client, ServiceRequest{.method = Method::Get, .path = *path});
    if (!answer) return std::unexpected(answer.error().to_string());
    return stats_totals(*answer);
  } catch (const std::exception& failure) {
    return std::unexpected(std::string("reading an event's statistics failed: ") + failure.what());
  } catch (...) {
    return std::unexpected(std::string("reading an event's statistics failed"));
  }
}

// Reads the statistics of every id with at most STATS_CONCURRENCY requests in
// flight: each reader takes the next id as soon as its request ends.
std::vector<StatsRead> read_all_stats(api::ApiClient& client, const std::vector<std::string>& ids) {
  std::vector<StatsRead> stats(ids.size());
  std::atomic<std::size_t> next{0};
  {
    // The inner block matters: leaving it destroys the jthreads, which joins them, so every slot
    // is written before stats is returned.
    std::vector<std::jthread> readers;
    // Never more readers than ids: 3 ids start 3 threads, and an empty list starts none.
    for (std::size_t i = 0; i < std::min(STATS_CONCURRENCY, ids.size()); ++i) {
      readers.emplace_back([&] {
        // The atomic increment hands each index to exactly one reader, and the list was sized
        // beforehand and never grows, so the slots need no lock. Results stay in the order of the
        // ids, whichever request ends first.
        for (std::size_t at = next++; at < ids.size(); at = next++) stats[at] = read_event_stats(client, ids[at]);
      });
    }
  }
  return stats;
}

// An event whose statistics could not be read counts as none, so one bad
// event does not hide the others; when not one could be read the figures
// would be zeros that look true, so the first failure (in list order) is the
// answer instead.
std::expected<std::vector<EventStatsTotals>, std::string> usable_stats(std::vector<StatsRead> reads) {
  std::vector<EventStatsTotals> stats;
  for (auto& read : reads) {
    if (read) stats.push_back(*read);
  }
  // With no usable entry, every read failed, so the first one surely holds an error. An account
  // without events has no reads at all and passes with an empty list, giving zero sums.
  if (stats.empty() && !reads.empty()) return std::unexpected(std::move(reads.front().error()));
  return stats;
}

}  // namespace

EventStatsTotals stats_totals(const nlohmann::json& answer) {
  EventStatsTotals totals;
  totals.photos = count(answer, "total_photos").value_or(0);
  totals.videos = count(answer, "total_videos").value_or(0);
  // The sum stands in only when the count is missing or unusable: 3 photos and 2 videos give 5,
  // but a total_media of 0 sent by the service stays 0.
  totals.media = count(answer, "total_media").value_or(saturating_add(totals.photos, totals.videos));
  return totals;
}

StorageUsage combine_usage(const std::optional<ProfileCounts>& profile, std::size_t listed_events,
                           const std::vector<EventStatsTotals>& stats) {
  EventStatsTotals sum;
  for (const auto& one : stats) {
    sum.photos = saturating_add(sum.photos, one.photos);
    sum.videos = saturating_add(sum.videos, one.videos);
    sum.media = saturating_add(sum.media, one.media);
  }
  // With a profile count of 500 and sums of 320 photos, 40 videos and 360 media, photos and media
  // both become 500 and videos stay 40. Without a profile the floor is 0 and the sums stand.
  const std::uint32_t floor = profile ? profile->total_photos : 0;
  StorageUsage usage;
  usage.photos = std::max(clamp_u32(sum.photos), floor);
  usage.media = std::max(clamp_u32(sum.media), floor);
  usage.videos = clamp_u32(sum.videos);
  usage.events = profile && profile->total_events != 0 ? profile->total_events : clamp_u32(listed_events);
  return usage;
}

lib::AnswerJson serialize_storage_usage(const StorageUsage& usage) { return core::json::write_value(usage); }

std::expected<lib::AnswerJson, std::string> storage_usage(lib::AppState& state) {
  if (!state.api) return std::unexpected(lib::args::state_not_managed("storage_usage"));
  api::ApiClient& client = *state.api;

  std::optional<ProfileCounts> profile;
  auto claims = client.current_session_claims();
  if (claims && (claims->role == "admin" || claims->role == "photographer")) {
    // The first test is for a failed read, the second for a read that found no profile; either way
    // profile stays empty and the work goes on.
    if (auto read = client.fetch_photographer_profile(); read && *read) {
      profile = ProfileCounts{(*read)->total_events, (*read)->total_photos};
    }
  }

  auto events = client.fetch_my_events();
  if (!events) return std::unexpected(events.error().to_string());
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < std::min(STATS_EVENT_LIMIT, events->size()); ++i) ids.push_back((*events)[i].id);

  auto stats = usable_stats(read_all_stats(client, ids));
  if (!stats) return std::unexpected(std::move(stats.error()));
  // Passes the full length of the list, not the number of events read: 350 listed events count as
  // 350 although only 200 are queried.
  return serialize_storage_usage(combine_usage(profile, events->size(), *stats));
}

}  // namespace fennick::data
