// One part of a multipart upload and the completion of them all.
#include "upload/part.hpp"

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"
#include "upload/aborts.hpp"
#include "upload/transfer.hpp"
#include "platform/fs/range_body.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

namespace {

// The part's file ended before its window did: the file layer's failure, not the network's.
core::AppError part_send_failure(core::AppError error) {
  const http::Error* e = error.http_error();
  if (e && e->is_request() && e->message.ends_with(fs::kEarlyEof)) {
    return core::AppError::io(std::make_error_code(std::errc::io_error), std::string(fs::kEarlyEof));
  }
  return error;
}

core::Result<std::string> request_part_url(api::ApiClient& api, const PartTask& task, api::CallBound bound) {
  auto path = api::api_path("/events/{}/media/multipart/{}/part-url", {task.event_id, std::to_string(task.media_id)});
  if (!path) return core::fail(std::move(path.error()));
  api::Json body{{"part_number", task.range.number}, {"upload_id", task.upload_id}};
  auto answer = api.send_authorized(api::post_json_request(api.url(*path), std::move(body)), bound);
  if (!answer) return core::fail(std::move(answer.error()));
  if (!answer->is_success()) return core::fail(api::backend_error(*answer));
  auto part_url = api::decode_body<api::PartUrlResponse>(*answer);
  if (!part_url) return core::fail(std::move(part_url.error()));
  return std::move(part_url->url);
}

}  // namespace

core::Result<CompletedPart> upload_part(const Engine& engine, const PartTask& task,
                                        std::shared_ptr<const fs::ReadFile> file,
                                        const runtime::CancellationToken& cancel) {
  if (cancel.is_cancelled()) {
    return core::fail(core::AppError::http(http::Error{http::ErrorKind::Cancelled, "the part was cancelled", {}}));
  }
  // The part's own cancel (another part failed) ends the call; the job's
  // session end reaches the PUT below.
  auto url = request_part_url(*engine.api, task, api::CallBound{.cancel = cancel, .account = task.account_id});
  if (!url) return core::fail(std::move(url.error()));

  http::Request put("PUT", *url);
  fs::stream_range(put, std::move(file), task.range.offset, task.range.length);
  put.timeout = engine.manager->options().part_put_timeout;
  put.cancel_on(cancel).cancel_on(engine.manager->stop_token()).cancel_on(engine.session);
  const auto started = engine.manager->now();
  auto answer = send_with_stall_watch(*engine.api, std::move(put), nullptr, task.range.length);
  if (!answer) return core::fail(part_send_failure(std::move(answer.error())));
  if (!answer->is_success()) return core::fail(api::backend_error(*answer));
  engine.manager->record_sent(started, task.range.length);
  auto etag = usable_etag(answer->header("etag"));
  if (!etag) return core::fail(core::AppError::msg("S3 UploadPart response missing ETag"));
  return CompletedPart{task.range.number, std::move(*etag)};
}

core::Result<Uploaded> complete_multipart(const Engine& engine, const catalog::ClaimedJob& job,
                                          std::string_view upload_id, const std::vector<CompletedPart>& parts,
                                          std::int64_t media_id, std::uint64_t size) {
  catalog::Catalog& catalog = *engine.catalog;
  if (auto w = catalog.set_job_state(job.id, catalog::kUploading, 95, std::nullopt); !w) return core::fail(std::move(w.error()));

  api::Json listed = api::Json::array();
  for (const auto& p : parts) listed.push_back({{"etag", p.etag}, {"part_number", p.part_number}});
  api::Json body{{"file_size", size}, {"parts", std::move(listed)}, {"upload_id", std::string(upload_id)}};
  api::QueryPairs query;
  if (job.album_id) query.emplace_back("album_id", std::to_string(*job.album_id));

  auto sent = [&]() -> core::Result<bool> {
    auto path = api::api_path("/events/{}/media/multipart/{}/complete", {job.event_id, std::to_string(media_id)});
    if (!path) return core::fail(std::move(path.error()));
    auto answer = engine.api->send_authorized(
        api::multipart_complete_request(engine.api->url(*path), std::move(query), std::move(body)),
        job_call(engine, job));
    if (!answer) return core::fail(std::move(answer.error()));
    if (!answer->is_success()) return core::fail(api::backend_error_with_retry_after(std::move(*answer)));
    auto complete = api::decode_body<api::CompleteResponse>(*answer);
    return complete && complete->is_duplicate;
  }();

  if (!sent) {
    // A passing fault keeps the saved parts: the next attempt comes straight back here.
    // Nor is a call cut short by the session's end (or refused for another
    // account's session): the job goes on with it for its own account.
    if (is_retryable(sent.error()) || session_left(engine, job) || engine.manager->stopping()) {
      return core::fail(std::move(sent.error()));
    }
    abandon_upload(engine, job, {std::string(upload_id), job.event_id, media_id, job.account_id});
    return core::fail(std::move(sent.error()));
  }
  // The service holds the file now. Failing here would send the job to
  // "failed" and let a retry complete it a second time, so the job counts as
  // done; a stale record only makes a later resume repeat this completion.
  if (auto cleared = catalog.clear_multipart_progress(job.id); !cleared) {
    FNK_WARN(log::kUpload, "completed {} but could not clear its saved parts: {}", job.filename,
             cleared.error().to_string());
  }
  return Uploaded{size, *sent, 0};
}

}  // namespace fennick::upload
