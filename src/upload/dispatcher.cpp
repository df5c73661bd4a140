// The dispatcher: takes a slot, claims the next due job and hands both to a
// job task, for as long as the program runs; idle while paused or signed out.
#include "upload/dispatcher.hpp"

#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "upload/job.hpp"
#include "upload/aborts.hpp"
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

// Hands the job to its own task. When no task can be started (no thread to
// be had) the job goes back to the queue as it was claimed and the dispatcher
// goes on: one refused thread must not end the uploads for the program's life.
bool start_job_task(const Engine& engine, catalog::ClaimedJob job, runtime::Permit slot,
                    runtime::CancellationToken session) {
  const std::string id = job.id;
  try {
    Engine own = engine;
    own.session = std::move(session);
    engine.manager->options().start_task(
        [engine = std::move(own), job = std::move(job), permit = std::move(slot)]() mutable {
          run_upload_job(std::move(engine), std::move(job), std::move(permit));
        });
    return true;
  } catch (...) {
    FNK_ERROR(log::kUpload, "could not start an upload task: {}", runtime::panic_text(0, std::current_exception()));
    (void)engine.catalog->set_job_state(id, catalog::kPending, 0, std::nullopt);
    return false;
  }
}

// Jobs whose outcome could not be written go back to the queue as soon as a
// write succeeds; those whose write fails again wait for the next round.
void requeue_unwritten(const Engine& engine) {
  for (std::string& id : engine.manager->take_unwritten()) {
    if (!engine.catalog->recover_interrupted_job(id)) engine.manager->remember_unwritten(std::move(id));
  }
}

}  // namespace

void upload_worker_loop(Engine engine) {
  UploadManager& manager = *engine.manager;
  const auto idle = manager.options().idle_sleep;
  while (!manager.stopping()) {
    // Uploads given up are told to the service even while the queue is paused.
    if (manager.session_ok()) start_abort_sender(engine);
    // Paused or signed out: no polling at all, only a wake-up looks again.
    if (manager.paused() || !manager.session_ok()) {
      manager.wait_for_wake(std::nullopt);
      continue;
    }
    requeue_unwritten(engine);
    auto slot = take_slot(manager);
    if (!slot) break;
    // Taken before the claim: a sign-out from here on ends this job too.
    runtime::CancellationToken session = manager.session_token();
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
    if (!start_job_task(engine, std::move(**claimed), std::move(*slot), std::move(session))) {
      manager.stop_token().wait_for(idle);
    }
  }
}

void start_upload_workers(Engine engine) {
  if (!engine.manager->claim_workers_start()) return;
  runtime::spawn([engine = std::move(engine)]() mutable { upload_worker_loop(std::move(engine)); });
}

}  // namespace fennick::upload
