#include "commands/queue_commands.hpp"

#include <optional>
#include <string>

#include "catalog/catalog.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "upload/progress.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::commands {

namespace {

using core::Result;
using JobList = Result<std::vector<catalog::QueueJob>>;

// What a change does for the dispatcher once its statement succeeded.
enum class Then { Publish, Wake, Resume };

// The common end of the six changes: a failed statement answers its error
// and touches nothing else; otherwise the dispatcher is told and the queue
// published, forced.
Result<void> after_change(lib::AppState& state, Result<std::uint64_t> changed, Then then) {
  if (!changed) return core::fail(std::move(changed.error()));
  if (then == Then::Resume) state.uploads->resume();
  if (then == Then::Wake) state.uploads->wake();
  if (state.emitter) upload::emit_upload_progress(*state.emitter, *state.catalog, *state.uploads, true);
  return {};
}

JobList upload_queue(lib::AppState& state) { return state.catalog->list_jobs(); }

// What a page that starts reading the queue begins from: the same figures a
// progress event carries, the pause included, so no screen has to guess them.
Result<nlohmann::ordered_json> upload_snapshot(lib::AppState& state) {
  return upload::upload_progress_now(*state.catalog, *state.uploads);
}

JobList upload_queue_event(lib::AppState& state, std::string event_id) {
  return state.catalog->list_event_jobs(event_id);
}

// The flag goes first, so a claim that starts meanwhile finds nothing due
// once the statement ran; it stays set even when the statement fails.
Result<void> pause_uploads(lib::AppState& state) {
  state.uploads->pause();
  return after_change(state, state.catalog->pause_pending_jobs(), Then::Publish);
}

Result<void> resume_uploads(lib::AppState& state) {
  return after_change(state, state.catalog->resume_paused_jobs(), Then::Resume);
}

Result<void> retry_job(lib::AppState& state, std::string job_id) {
  return after_change(state, state.catalog->retry_failed_job(job_id), Then::Wake);
}

Result<void> retry_failed(lib::AppState& state) {
  return after_change(state, state.catalog->retry_all_failed_jobs(), Then::Wake);
}

// An upload the job held open became an abort to send: the dispatcher,
// woken, sends it.
Result<void> remove_job(lib::AppState& state, std::string job_id) {
  auto removed = state.catalog->archive_job(job_id);
  auto due = removed ? state.catalog->due_aborts(1) : Result<std::vector<catalog::PendingAbort>>{};
  return after_change(state, std::move(removed), due && !due->empty() ? Then::Wake : Then::Publish);
}

Result<void> clear_completed(lib::AppState& state, std::optional<std::string> event_id) {
  return after_change(state, state.catalog->clear_completed_jobs(event_id), Then::Publish);
}

}  // namespace

std::vector<lib::Command> queue_commands() {
  using lib::command;
  return {
      command("upload_queue", {}, &upload_queue),
      command("upload_queue_event", {"eventId"}, &upload_queue_event),
      command("upload_snapshot", {}, &upload_snapshot),
      command("pause_uploads", {}, &pause_uploads),
      command("resume_uploads", {}, &resume_uploads),
      command("retry_job", {"jobId"}, &retry_job),
      command("retry_failed", {}, &retry_failed),
      command("remove_job", {"jobId"}, &remove_job),
      command("clear_completed", {"eventId"}, &clear_completed),
  };
}

}  // namespace fennick::commands
