// The dispatcher: takes a slot, claims the next due job and hands both to a
// job task, for as long as the program runs; idle while paused or signed out.
#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "upload/engine.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

namespace {

// How long one wait for a free slot lasts before the stop is looked at again.
constexpr std::chrono::milliseconds kSlotWaitSlice{200};

// A free slot, or none once the manager stops.
std::optional<runtime::Permit> take_slot(UploadManager& manager) {
  while (!manager.stopping()) {
    if (auto permit = manager.slots().acquire_for(kSlotWaitSlice)) return permit;
  }
  return std::nullopt;
}

}  // namespace

void upload_worker_loop(Engine engine) {
  UploadManager& manager = *engine.manager;
  const auto idle = manager.options().idle_sleep;
  while (!manager.stopping()) {
    // Paused or signed out: no polling at all, only a wake-up looks again.
    if (manager.paused() || !manager.session_ok()) {
      manager.wait_for_wake(std::nullopt);
      continue;
    }
    auto slot = take_slot(manager);
    if (!slot) break;
    auto claimed = engine.catalog->claim_next_job();
    if (!claimed) {
      slot->release();
      FNK_ERROR(log::kUpload, "claim job failed: {}", claimed.error().to_string());
      // The stop also ends this pause; a wake-up given meanwhile stays pending.
      manager.stop_token().wait_for(idle);
      continue;
    }
    if (!*claimed) {
      slot->release();
      manager.wait_for_wake(idle);
      continue;
    }
    runtime::spawn([engine, job = std::move(**claimed), permit = std::move(*slot)]() mutable {
      run_upload_job(std::move(engine), std::move(job), std::move(permit));
    });
  }
}

void start_upload_workers(Engine engine) {
  if (!engine.manager->claim_workers_start()) return;
  runtime::spawn([engine = std::move(engine)]() mutable { upload_worker_loop(std::move(engine)); });
}

}  // namespace fennick::upload
