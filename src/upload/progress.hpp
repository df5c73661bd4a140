// The queue as the interface redraws it: "upload://progress" with per-event
// counts, the jobs uploading now, the number of running tasks, the smoothed
// speed, the queue's totals, the pause and the send rate, throttled. Its size does not grow with the
// jobs waiting; the page reads the rows it shows through the job lists.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "core/emitter.hpp"

namespace fennick::catalog {
class Catalog;
}

namespace fennick::upload {

class UploadManager;

inline constexpr const char* PROGRESS_EVENT = "upload://progress";
inline constexpr const char* AUTH_STALE_EVENT = "auth://stale";

// What the payload carries beside the snapshot, read from the manager.
struct QueueFigures {
  std::uint32_t in_flight = 0;
  double speed_mbps = 0.0;
  // The user's pause is on: jobs queued meanwhile wait too.
  bool paused = false;
  double rate_mbps = 0.0;
};

// The event's payload: events, jobs (those uploading), in_flight, speed_mbps
// (null when not finite), totals, then paused and rate_mbps (bytes sent per
// second over the last seconds of sending), which every screen reads so none
// keeps a pause or a speed of its own.
nlohmann::ordered_json upload_progress_payload(const catalog::QueueSnapshot& snapshot, const QueueFigures& figures);

// The payload as it stands now, unthrottled and sent nowhere: what a page that
// starts reading the queue is given. A snapshot that cannot be read fails.
core::Result<nlohmann::ordered_json> upload_progress_now(catalog::Catalog& catalog, const UploadManager& manager);

// Sends the queue unless an unforced call comes within the throttle interval
// of the last one. A snapshot that cannot be read sends nothing. Never fails.
void emit_upload_progress(core::Emitter& emitter, catalog::Catalog& catalog, UploadManager& manager, bool force);

}  // namespace fennick::upload
