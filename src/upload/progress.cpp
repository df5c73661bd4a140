#include "upload/progress.hpp"

#include <cmath>

#include "catalog/catalog.hpp"
#include "core/strict_json.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

namespace {

nlohmann::ordered_json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

QueueFigures figures_of(const UploadManager& manager) {
  return {.in_flight = manager.in_flight(),
          .speed_mbps = manager.current_speed_mbps(),
          .paused = manager.paused(),
          .rate_mbps = manager.send_rate_mbps()};
}

}  // namespace

nlohmann::ordered_json upload_progress_payload(const catalog::QueueSnapshot& snapshot, const QueueFigures& figures) {
  nlohmann::ordered_json payload;
  payload["events"] = core::json::write_value(snapshot.events);
  payload["jobs"] = core::json::write_value(snapshot.jobs);
  payload["in_flight"] = figures.in_flight;
  payload["speed_mbps"] = finite_or_null(figures.speed_mbps);
  payload["totals"] = core::json::write_value(snapshot.totals);
  payload["paused"] = figures.paused;
  payload["rate_mbps"] = finite_or_null(figures.rate_mbps);
  return payload;
}

core::Result<nlohmann::ordered_json> upload_progress_now(catalog::Catalog& catalog, const UploadManager& manager) {
  auto snapshot = catalog.queue_snapshot();
  if (!snapshot) return core::fail(std::move(snapshot.error()));
  return upload_progress_payload(*snapshot, figures_of(manager));
}

void emit_upload_progress(core::Emitter& emitter, catalog::Catalog& catalog, UploadManager& manager, bool force) {
  if (!manager.admit_progress(force)) return;
  // Reading the queue and sending it happen as one step: two uploads ending together would
  // otherwise send their snapshots in either order, and the page would keep the older one
  // (a finished job left "uploading") until some later send.
  auto in_order = manager.progress_in_order();
  auto payload = upload_progress_now(catalog, manager);
  if (!payload) return;
  emitter.emit(PROGRESS_EVENT, *payload);
}

}  // namespace fennick::upload
