// Multipart uploads given up: each goes on record before it is sent, and is
// sent with the session of the account that created it; one the service did
// not take stays on record and is sent again later, so none is left open.
#include "upload/aborts.hpp"

#include <string>

#include "api/api_client.hpp"
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

namespace {

// How many recorded aborts one pass of the sender takes on.
constexpr std::size_t kAbortsPerPass = 32;

// One send of a recorded abort; the record goes once the service has it settled.
void send_recorded(const Engine& engine, const catalog::PendingAbort& abort,
                   const runtime::CancellationToken& session) {
  const api::CallBound bound{.cancel = session, .account = abort.account_id};
  auto sent = abort_multipart_upload(*engine.api, abort.event_id, abort.upload_id, abort.media_id, bound);
  if (sent) {
    if (auto forgot = engine.catalog->forget_abort(abort.upload_id); !forgot) {
      FNK_WARN(log::kUpload, "aborted upload {} but could not forget it: {}", abort.upload_id,
               forgot.error().to_string());
    }
    return;
  }
  // Not sent at all (no session, another account's, the session ending):
  // no attempt to count, it goes as soon as its account's session is there.
  const http::Error* transport = sent.error().http_error();
  if (sent.error().is(core::AppError::Kind::AuthExpired) || (transport && transport->is_cancelled())) return;
  const std::uint64_t delay = retry_delay_seconds(sent.error(), abort.attempts);
  FNK_INFO(log::kUpload, "abort of upload {} not sent ({}); trying again in {}s", abort.upload_id,
           sent.error().to_string(), delay);
  (void)engine.catalog->postpone_abort(abort.upload_id, std::chrono::seconds(delay));
}

}  // namespace

core::Result<void> abort_multipart_upload(api::ApiClient& api, std::string_view event_id, std::string_view upload_id,
                                          std::int64_t media_id, const api::CallBound& bound) {
  const std::string media = std::to_string(media_id);
  auto path = api::api_path("/events/{}/media/multipart/{}/abort", {event_id, media});
  if (!path) return {};
  auto answer =
      api.send_authorized(api::post_json_request(api.url(*path), api::Json{{"upload_id", std::string(upload_id)}}), bound);
  if (!answer) return core::fail(std::move(answer.error()));
  const std::uint16_t status = answer->status;
  if (status == 429 || status >= 500) return core::fail(api::backend_error_with_retry_after(std::move(*answer)));
  return {};
}

void abort_given_up(const Engine& engine, catalog::PendingAbort upload) {
  if (auto recorded = engine.catalog->record_abort(upload); !recorded) {
    // Nowhere to keep it (the disk, the catalog): one send now is all there is.
    FNK_WARN(log::kUpload, "could not record the abort of upload {}: {}", upload.upload_id,
             recorded.error().to_string());
    (void)abort_multipart_upload(*engine.api, upload.event_id, upload.upload_id, upload.media_id,
                                 {.cancel = engine.session, .account = upload.account_id});
    return;
  }
  send_recorded(engine, upload, engine.session);
}

void abandon_upload(const Engine& engine, const catalog::ClaimedJob& job, catalog::PendingAbort upload) {
  auto moved = engine.catalog->give_up_multipart(job.id);
  if (moved && *moved) return send_recorded(engine, **moved, engine.session);
  // The row no longer holds it (or could not be read): kept by itself.
  if (!moved) (void)engine.catalog->clear_multipart_progress(job.id);
  abort_given_up(engine, std::move(upload));
}

void send_due_aborts(const Engine& engine) {
  const runtime::CancellationToken session = engine.manager->session_token();
  auto due = engine.catalog->due_aborts(kAbortsPerPass);
  if (!due) {
    FNK_WARN(log::kUpload, "could not read the aborts to send: {}", due.error().to_string());
    return;
  }
  for (const catalog::PendingAbort& abort : *due) {
    if (engine.manager->stopping() || session.is_cancelled()) return;
    send_recorded(engine, abort, session);
  }
}

void start_abort_sender(const Engine& engine) {
  UploadManager& manager = *engine.manager;
  auto due = engine.catalog->due_aborts(1);
  if (!due || due->empty() || !manager.claim_abort_sender()) return;
  try {
    runtime::spawn([engine] {
      try {
        send_due_aborts(engine);
      } catch (...) {
        FNK_ERROR(log::kUpload, "sending aborts failed: {}", runtime::panic_text(0, std::current_exception()));
      }
      engine.manager->aborts_sent();
    });
  } catch (...) {
    manager.aborts_sent();  // no thread now: the next pass tries again
  }
}

}  // namespace fennick::upload
