// The queue as the interface redraws it: "upload://progress" with per-event
// counts, the jobs uploading now, the number of running tasks, the smoothed
// speed and the queue's totals, throttled. Its size does not grow with the
// jobs waiting; the page reads the rows it shows through the job lists.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "catalog/records.hpp"
#include "core/emitter.hpp"

namespace fennick::catalog {
class Catalog;
}

namespace fennick::upload {

class UploadManager;

inline constexpr const char* PROGRESS_EVENT = "upload://progress";
inline constexpr const char* AUTH_STALE_EVENT = "auth://stale";

// The event's payload: events, jobs (those uploading), in_flight, speed_mbps
// (null when not finite), totals.
nlohmann::ordered_json upload_progress_payload(const catalog::QueueSnapshot& snapshot, std::uint32_t in_flight,
                                               double speed_mbps);

// Sends the queue unless an unforced call comes within the throttle interval
// of the last one. A snapshot that cannot be read sends nothing. Never fails.
void emit_upload_progress(core::Emitter& emitter, catalog::Catalog& catalog, UploadManager& manager, bool force);

}  // namespace fennick::upload
