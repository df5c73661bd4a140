// The job task: picks the road for the file, runs it, and turns the outcome
// into the job's next state: done, back to pending for a new session,
// rescheduled after a passing fault, or failed.
#include "upload/job.hpp"

#include <chrono>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "core/media_kinds.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "upload/single.hpp"
#include "upload/multipart.hpp"
#include "upload/source.hpp"
#include "upload/watched_source.hpp"
#include "upload/progress.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

namespace {

core::Result<Uploaded> upload_file(const Engine& engine, const catalog::ClaimedJob& job) {
  std::string_view kind = core::media_kind_for_extension(job.ext);
  auto size = queued_file_size(job);
  if (!size) return core::fail(std::move(size.error()));
  // A job with an upload open at the service goes on with it, whatever its size now.
  if (*size > engine.manager->options().multipart_threshold || job.parts_uploaded || job.mp_upload_id) {
    auto outcome = upload_multipart(engine, job, kind, *size);
    if (!outcome) return core::fail(std::move(outcome.error()));
    if (*outcome) return **outcome;
  }
  return upload_single(engine, job, kind, *size);
}

// The write of a job's outcome. When it fails (a full disk) the row still
// says "uploading", which no claim takes: the dispatcher puts the job back in
// the queue once a write goes through again, not only the next start.
void settle(const Engine& engine, const catalog::ClaimedJob& job, core::Result<void> written) {
  if (written) return;
  FNK_ERROR(log::kUpload, "could not record the outcome of {}: {}", job.filename, written.error().to_string());
  engine.manager->remember_unwritten(job.id);
}

void record_outcome(const Engine& engine, const catalog::ClaimedJob& job, core::Result<Uploaded> outcome,
                    std::chrono::steady_clock::time_point started) {
  catalog::Catalog& catalog = *engine.catalog;
  UploadManager& manager = *engine.manager;
  if (outcome) {
    manager.record_upload_speed(outcome->sent, manager.now() - started);
    if (outcome->duplicate) (void)catalog.set_job_duplicate(job.id, true);
    settle(engine, job, catalog.set_job_state(job.id, catalog::kDone, 100, std::nullopt));
    // The file was written again after its last check: its new bytes go too.
    if (catalog.requeue_changed_source(job.id).value_or(false)) manager.wake();
    return;
  }
  const core::AppError& error = outcome.error();
  if (engine.session.is_cancelled()) {
    // Signed out while it ran: back in the queue of its own account,
    // unchanged and with no attempt counted.
    (void)catalog.set_job_state(job.id, catalog::kPending, 0, std::nullopt);
    return;
  }
  if (error.is(core::AppError::Kind::AuthExpired)) {
    settle(engine, job, catalog.set_job_state(job.id, catalog::kPending, 0, std::nullopt));
    manager.session_off();
    engine.emitter->emit(AUTH_STALE_EVENT, nlohmann::ordered_json::object());
    return;
  }
  if (session_left(engine, job)) {
    // Another account's session (or none) came meanwhile; the job's requests
    // were not sent with it. The dispatcher waits for the session poll to
    // switch the queue to whoever is signed in now.
    (void)catalog.set_job_state(job.id, catalog::kPending, 0, std::nullopt);
    manager.session_off();
    return;
  }
  const std::string text = error.to_string();
  if (is_retryable(error) && job.retry_count <= MAX_AUTO_RETRY_COUNT) {
    std::uint64_t delay = retry_delay_seconds(error, job.retry_count);
    FNK_INFO(log::kUpload, "transient upload fault on {} (attempt {}): {} — retrying in {}s", job.filename,
             job.retry_count + 1, text, delay);
    settle(engine, job, catalog.schedule_job_retry(job.id, text, std::chrono::seconds(delay)));
    manager.wake();
    return;
  }
  if (waits_for_watch(engine, job)) {
    FNK_INFO(log::kUpload, "{} was replaced in a watched folder; waiting for the watch to record it", job.filename);
    settle(engine, job, catalog.wait_for_watch(job.id, manager.options().watch_record_wait));
    return;
  }
  settle(engine, job, catalog.set_job_state(job.id, catalog::kFailed, 0, text));
}

// The job's road to its outcome. An exception anywhere on it (an allocation,
// a library) ends the job "failed" with its text instead of leaving it
// "uploading" for as long as the program runs.
void run_and_record(const Engine& engine, const catalog::ClaimedJob& job) {
  UploadManager& manager = *engine.manager;
  core::Result<Uploaded> outcome = core::fail(core::AppError::msg("the upload task did not run"));
  const auto started = manager.now();
  try {
    emit_upload_progress(*engine.emitter, *engine.catalog, manager, false);
    outcome = upload_file(engine, job);
  } catch (...) {
    std::string text = "upload task failed: " + runtime::panic_text(0, std::current_exception());
    FNK_ERROR(log::kUpload, "{}: {}", job.filename, text);
    settle(engine, job, engine.catalog->set_job_state(job.id, catalog::kFailed, 0, text));
    return;
  }
  // A transfer cut short by the shutdown says nothing about the job: its row
  // stays "uploading" and the next start puts it back in the queue.
  if (!(manager.stopping() && !outcome)) record_outcome(engine, job, std::move(outcome), started);
}

void publish_end(const Engine& engine) {
  try {
    emit_upload_progress(*engine.emitter, *engine.catalog, *engine.manager, true);
  } catch (...) {
    FNK_ERROR(log::kUpload, "progress event failed: {}", runtime::panic_text(0, std::current_exception()));
  }
}

}  // namespace

void run_upload_job(Engine engine, catalog::ClaimedJob job, runtime::Permit slot) {
  {
    UploadManager::RunningJob running(*engine.manager);
    run_and_record(engine, job);
  }
  publish_end(engine);
  slot.release();  // last, so the next claim sees this job's state published
}

}  // namespace fennick::upload
