#include "upload/progress.hpp"

#include <cmath>

#include "catalog/catalog.hpp"
#include "core/strict_json.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

nlohmann::ordered_json upload_progress_payload(const catalog::QueueSnapshot& snapshot, std::uint32_t in_flight,
                                               double speed_mbps) {
  nlohmann::ordered_json payload;
  payload["events"] = core::json::write_value(snapshot.events);
  payload["jobs"] = core::json::write_value(snapshot.jobs);
  payload["in_flight"] = in_flight;
  payload["speed_mbps"] = std::isfinite(speed_mbps) ? nlohmann::ordered_json(speed_mbps) : nullptr;
  payload["totals"] = core::json::write_value(snapshot.totals);
  return payload;
}

void emit_upload_progress(core::Emitter& emitter, catalog::Catalog& catalog, UploadManager& manager, bool force) {
  if (!manager.admit_progress(force)) return;
  // Reading the queue and sending it happen as one step: two uploads ending together would
  // otherwise send their snapshots in either order, and the page would keep the older one
  // (a finished job left "uploading") until some later send.
  auto in_order = manager.order_progress();
  auto snapshot = catalog.queue_snapshot();
  if (!snapshot) return;
  auto payload = upload_progress_payload(*snapshot, manager.in_flight(), manager.current_speed_mbps());
  emitter.emit(PROGRESS_EVENT, payload);
}

}  // namespace fennick::upload
