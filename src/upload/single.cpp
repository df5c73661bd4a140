// The single-request upload: a presigned URL and a media id from the service,
// the file in one PUT read as it is sent, a size check, then the completion.
#include "upload/single.hpp"

#include <atomic>

#include <fmt/format.h>

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "core/media_kinds.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"
#include "upload/source.hpp"
#include "upload/transfer.hpp"
#include "platform/fs/range_body.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

namespace {

constexpr std::string_view kCacheControl = "public, max-age=2592000, immutable";

// POST upload-url: the media id and where to PUT the bytes.
core::Result<api::PresignResponse> request_upload_url(const Engine& engine, const catalog::ClaimedJob& job,
                                                      std::string_view kind) {
  api::ApiClient& api = *engine.api;
  auto path = api::api_path("/events/{}/media/upload-url", {job.event_id});
  if (!path) return core::fail(std::move(path.error()));
  auto answer = api.send_authorized(
      api::upload_url_request(api.url(*path),
                              {{"media_type", std::string(kind)}, {"extension", job.ext}, {"original_filename", job.filename}}),
      job_call(engine, job));
  if (!answer) return core::fail(std::move(answer.error()));
  if (!answer->is_success()) return core::fail(api::backend_error_with_retry_after(std::move(*answer)));
  return api::decode_body<api::PresignResponse>(*answer);
}

// The PUT of the whole file, watched for stalls; cancelled when the engine stops.
core::Result<void> put_file(const Engine& engine, const catalog::ClaimedJob& job, const std::string& url,
                            std::shared_ptr<const fs::ReadFile> file, std::uint64_t size) {
  http::Request put("PUT", url);
  put.header("Content-Type", std::string(core::upload_content_type(job.ext)))
      .header("Content-Length", std::to_string(size))
      .header("Cache-Control", std::string(kCacheControl));
  fs::stream_range(put, std::move(file), 0, size);
  put.cancel_on(engine.manager->stop_token()).cancel_on(engine.session);
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto started = engine.manager->now();
  auto answer = send_with_stall_watch(*engine.api, std::move(put), counter, size);
  if (!answer) return core::fail(std::move(answer.error()));
  if (!answer->is_success()) return core::fail(api::backend_error(*answer));
  engine.manager->record_sent(started, size);
  return {};
}

// POST complete, for the fresh and the resumed road alike.
core::Result<bool> send_single_completion(const Engine& engine, const catalog::ClaimedJob& job,
                                          std::int64_t media_id, std::uint64_t size) {
  api::ApiClient& api = *engine.api;
  auto path = api::api_path("/events/{}/media/{}/complete", {job.event_id, std::to_string(media_id)});
  if (!path) return core::fail(std::move(path.error()));
  api::QueryPairs query{{"file_size", std::to_string(size)}, {"total_count", "1"}};
  if (job.album_id) query.emplace_back("album_id", std::to_string(*job.album_id));
  auto answer = api.send_authorized(api::upload_complete_request(api.url(*path), std::move(query)), job_call(engine, job));
  if (!answer) return core::fail(std::move(answer.error()));
  if (!answer->is_success()) return core::fail(api::backend_error_with_retry_after(std::move(*answer)));
  // The bytes are stored and the service said yes: an unreadable answer only loses the duplicate flag.
  auto complete = api::decode_body<api::CompleteResponse>(*answer);
  return complete && complete->is_duplicate;
}

}  // namespace

core::Result<Uploaded> upload_single(const Engine& engine, const catalog::ClaimedJob& job, std::string_view kind,
                                     std::uint64_t size) {
  catalog::Catalog& catalog = *engine.catalog;
  std::int64_t media_id = 0;
  std::uint64_t sent = 0;
  if (job.s3_uploaded && job.media_id) {
    FNK_INFO(log::kUpload, "resuming {} at complete (media_id={}) — bytes already in S3", job.filename,
             *job.media_id);
    if (auto w = catalog.set_job_state(job.id, catalog::kUploading, 85, std::nullopt); !w) return core::fail(std::move(w.error()));
    media_id = *job.media_id;
  } else {
    auto presign = request_upload_url(engine, job, kind);
    if (!presign) return core::fail(std::move(presign.error()));
    media_id = presign->media_id;
    if (auto w = catalog.set_job_media(job.id, media_id, 20); !w) return core::fail(std::move(w.error()));
    auto file = open_source(job);
    if (!file) return core::fail(std::move(file.error()));
    if (auto w = catalog.set_job_state(job.id, catalog::kUploading, 50, std::nullopt); !w) return core::fail(std::move(w.error()));
    if (auto put = put_file(engine, job, presign->upload_url, *file, size); !put) {
      return core::fail(std::move(put.error()));
    }
    if (auto sent_whole = check_sent_source(engine, job, **file, size); !sent_whole) {
      return core::fail(std::move(sent_whole.error()));
    }
    if (auto w = catalog.mark_bytes_uploaded(job.id); !w) return core::fail(std::move(w.error()));
    if (auto w = catalog.set_job_state(job.id, catalog::kUploading, 85, std::nullopt); !w) return core::fail(std::move(w.error()));
    sent = size;
  }
  auto duplicate = send_single_completion(engine, job, media_id, size);
  if (!duplicate) {
    // Refused for good: resuming at this completion would be refused again on
    // every retry, so the next attempt starts over with a new upload. A lost
    // answer is no refusal: that completion may have taken effect.
    if (is_refusal(duplicate.error())) {
      (void)catalog.clear_bytes_uploaded(job.id);
    }
    return core::fail(std::move(duplicate.error()));
  }
  return Uploaded{size, *duplicate, sent};
}

}  // namespace fennick::upload
