// The single-request upload: a presigned URL and a media id from the service,
// the file in one PUT read as it is sent, a size check, then the completion.
#include <atomic>

#include <fmt/format.h>

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "core/media_kinds.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"
#include "upload/engine.hpp"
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
  auto answer = engine.api->send_with_stall_watch(std::move(put), counter, size);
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

core::AppError source_changed(std::uint64_t before, std::uint64_t now) {
  return core::AppError::transient(fmt::format(
      "source file changed during upload ({} → {} bytes) — it was still being written; will re-upload", before,
      now));
}

core::AppError source_rewritten() {
  return core::AppError::transient("source file changed during upload — it was written again; will re-upload");
}

api::CallBound job_call(const Engine& engine, const catalog::ClaimedJob& job) {
  return api::CallBound{.cancel = engine.session, .account = job.account_id};
}

bool session_left(const Engine& engine, const catalog::ClaimedJob& job) {
  if (engine.session.is_cancelled()) return true;
  return job.account_id && engine.api->session_user_id() != job.account_id;
}

namespace {

core::AppError io_failure(const fs::Error& error, const std::string& path) {
  // The path may hold bytes that are not UTF-8; the text shows them lossily.
  return core::AppError::io(fs::error_code(error), error.text + " (" + text::utf8_lossy(path) + ")");
}

// The file's length changed under the job. A watch records the new length
// and the job follows it; outside one nothing would, and another attempt
// could only fail the same way.
core::AppError length_changed(const Engine& engine, const catalog::ClaimedJob& job, std::uint64_t before,
                              std::uint64_t now) {
  if (engine.catalog->job_source_watched(job.id).value_or(false)) return source_changed(before, now);
  return core::AppError::msg(fmt::format("{} changed while it was being sent; add it again", job.filename));
}

std::uint64_t as_u64(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// A link now in the file's place, or another file under its name, is never
// sent: it may be anything (a key file, another photo). A file that only
// changed its length is the same file still being written; a later attempt
// sends it once the watch has recorded its new size.
core::Result<void> check_source(const catalog::ClaimedJob& job, const fs::Identity& now) {
  if (!job.file_dev || !job.file_ino) return {};  // queued before identities were kept
  if (now.device != as_u64(*job.file_dev) || now.inode != as_u64(*job.file_ino)) {
    return core::fail(source_replaced(job));
  }
  if (now.size != as_u64(job.size_bytes)) return core::fail(source_changed(as_u64(job.size_bytes), now.size));
  return {};
}

// Why the job's file could not be opened or measured; a link (or a FIFO, a
// folder) where the queued file was counts as a replacement.
core::AppError source_refused(const catalog::ClaimedJob& job, const fs::Error& error) {
  if (error.code == 0 && error.text == fs::kNotRegularFile) return source_replaced(job);
  return io_failure(error, job.abs_path);
}

}  // namespace

core::AppError source_replaced(const catalog::ClaimedJob& job) {
  return core::AppError::msg(fmt::format(
      "{} is no longer the file that was queued (another file or a link took its place) \u2014 not sent; "
      "add it again to upload it",
      job.filename));
}

core::Result<std::shared_ptr<const fs::ReadFile>> open_source(const catalog::ClaimedJob& job) {
  auto opened = fs::ReadFile::open(job.abs_path, fs::Links::Refuse);
  if (!opened) return core::fail(source_refused(job, opened.error()));
  if (auto checked = check_source(job, opened->identity()); !checked) return core::fail(std::move(checked.error()));
  return std::make_shared<const fs::ReadFile>(std::move(*opened));
}

core::Result<std::uint64_t> queued_file_size(const catalog::ClaimedJob& job) {
  auto identity = fs::identify(job.abs_path);
  if (!identity) return core::fail(source_refused(job, identity.error()));
  if (auto checked = check_source(job, *identity); !checked) return core::fail(std::move(checked.error()));
  return identity->size;
}

core::Result<std::uint64_t> current_file_size(const std::string& path) {
  auto identity = fs::identify(path);
  if (!identity) return core::fail(io_failure(identity.error(), path));
  return identity->size;
}

core::Result<void> unchanged_since_open(const Engine& engine, const catalog::ClaimedJob& job,
                                        const fs::ReadFile& file) {
  auto now = file.stamp_now();
  if (!now) return core::fail(io_failure(now.error(), job.abs_path));
  const fs::Stamp& opened = file.opened_stamp();
  if (*now == opened) return {};
  // Gone from its name (deleted, or something else there now): say that.
  if (auto there = fs::identify(job.abs_path); !there) return core::fail(source_refused(job, there.error()));
  if (now->size != opened.size) return core::fail(length_changed(engine, job, opened.size, now->size));
  // Written over in place: what was read may mix two versions of the file.
  return core::fail(source_rewritten());
}

core::Result<void> check_sent_source(const Engine& engine, const catalog::ClaimedJob& job, const fs::ReadFile& file,
                                     std::uint64_t size) {
  if (auto same = unchanged_since_open(engine, job, file); !same) return same;
  auto now = current_file_size(job.abs_path);
  if (!now) return core::fail(std::move(now.error()));
  if (*now != size) return core::fail(length_changed(engine, job, size, *now));
  // Written over with the same length meanwhile: these bytes are not the file's.
  if (engine.catalog->source_changed_since_claim(job.id).value_or(false)) return core::fail(source_rewritten());
  return {};
}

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
