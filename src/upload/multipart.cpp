// The multipart upload: the service's plan checked against the file, up to
// part_concurrency part tasks each sending its window of the file, the parts
// saved, then the completion. A failed part stops the others and gives the
// multipart upload up once.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "upload/engine.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::upload {

namespace {

core::AppError cancelled_part() {
  return core::AppError::http(http::Error{http::ErrorKind::Cancelled, "the part was cancelled", {}});
}

// Results of the part tasks in the order they end.
class PartResults {
 public:
  void push(core::Result<CompletedPart> result) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(result));
    }
    cv_.notify_one();
  }
  core::Result<CompletedPart> pop() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !done_.empty(); });
    auto result = std::move(done_.front());
    done_.pop_front();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<core::Result<CompletedPart>> done_;
};

// The parts' driver: starts tasks within the limit, collects them as they
// end, and records progress; the first failure stops the rest.
class PartRun {
 public:
  PartRun(const Engine& engine, const catalog::ClaimedJob& job, std::shared_ptr<const fs::ReadFile> file,
          std::uint32_t count)
      : engine_(engine), job_(job), file_(std::move(file)), count_(count) {}

  // Every part sent, sorted by number; or the first failure.
  core::Result<std::vector<CompletedPart>> run(const std::vector<PartRange>& plan, const std::string& upload_id,
                                               std::int64_t media_id) {
    const std::size_t limit = engine_.manager->options().part_concurrency;
    for (const PartRange& range : plan) {
      while (started_ - collected_ >= limit) collect();
      if (failure_) break;  // no new part once one has failed
      start(PartTask{job_.event_id, upload_id, media_id, range});
    }
    while (collected_ < started_) collect();
    if (failure_) return core::fail(std::move(*failure_));
    std::sort(parts_.begin(), parts_.end(),
              [](const CompletedPart& a, const CompletedPart& b) { return a.part_number < b.part_number; });
    return std::move(parts_);
  }

 private:
  void start(PartTask task) {
    ++started_;
    // The task holds everything it uses; a failure cancels the others at once.
    runtime::spawn([engine = engine_, task = std::move(task), file = file_, cancel = cancel_,
                    results = results_]() {
      core::Result<CompletedPart> result = core::fail(cancelled_part());
      try {
        result = upload_part(engine, task, file, cancel);
      } catch (...) {
        result = core::fail(core::AppError::msg("part task join error: " +
                                                runtime::panic_text(0, std::current_exception())));
      }
      if (!result) cancel.cancel();
      results->push(std::move(result));
    });
  }

  void collect() {
    auto result = results_->pop();
    ++collected_;
    if (!result) {
      if (!failure_) failure_.emplace(std::move(result.error()));
      return;
    }
    if (failure_) return;
    parts_.push_back(std::move(*result));
    // A lost progress write costs only the bar's position.
    (void)engine_.catalog->set_job_state(job_.id, catalog::kUploading, multipart_pct(parts_.size(), count_),
                                         std::nullopt);
  }

  const Engine& engine_;
  const catalog::ClaimedJob& job_;
  std::shared_ptr<const fs::ReadFile> file_;
  std::uint32_t count_;
  runtime::CancellationToken cancel_;
  std::shared_ptr<PartResults> results_ = std::make_shared<PartResults>();
  std::size_t started_ = 0;
  std::size_t collected_ = 0;
  std::vector<CompletedPart> parts_;
  std::optional<core::AppError> failure_;
};

// Resumes at the completion when the parts of an earlier attempt are on
// record; none when there is nothing usable to resume (the record is then cleared).
std::optional<core::Result<Uploaded>> resume_saved(const Engine& engine, const catalog::ClaimedJob& job,
                                                   std::uint64_t size) {
  if (!job.parts_uploaded) return std::nullopt;
  std::optional<std::vector<CompletedPart>> saved;
  if (job.mp_parts) saved = parse_saved_parts(*job.mp_parts);
  if (job.mp_upload_id && job.media_id && saved) {
    auto done = complete_multipart(engine, job, *job.mp_upload_id, *saved, *job.media_id, size);
    if (done) done->sent = 0;  // nothing was sent in this attempt
    return done;
  }
  (void)engine.catalog->clear_multipart_progress(job.id);
  return std::nullopt;
}

// POST create; none for a service without multipart routes (404, 405).
core::Result<std::optional<api::MultipartCreate>> create_upload(api::ApiClient& api, const catalog::ClaimedJob& job,
                                                                std::string_view kind, std::uint64_t size) {
  auto path = api::api_path("/events/{}/media/multipart/create", {job.event_id});
  if (!path) return core::fail(std::move(path.error()));
  auto answer = api.send_authorized(api::multipart_create_request(
      api.url(*path), {{"media_type", std::string(kind)},
                       {"extension", job.ext},
                       {"original_filename", job.filename},
                       {"file_size", std::to_string(size)}}));
  if (!answer) return core::fail(std::move(answer.error()));
  if (answer->status == 404 || answer->status == 405) {
    FNK_INFO(log::kUpload, "multipart routes absent (404/405) — falling back to single-PUT for {}", job.filename);
    return std::nullopt;
  }
  if (!answer->is_success()) return core::fail(api::backend_error(*answer));
  auto created = api::decode_body<api::MultipartCreate>(*answer);
  if (!created) return core::fail(std::move(created.error()));
  return std::move(*created);
}

}  // namespace

core::Result<MultipartOutcome> upload_multipart(const Engine& engine, const catalog::ClaimedJob& job,
                                                std::string_view kind, std::uint64_t size) {
  if (auto resumed = resume_saved(engine, job, size)) {
    if (!*resumed) return core::fail(std::move(resumed->error()));
    return MultipartOutcome(**resumed);
  }
  catalog::Catalog& catalog = *engine.catalog;
  if (auto w = catalog.set_job_state(job.id, catalog::kUploading, 5, std::nullopt); !w) return core::fail(std::move(w.error()));
  auto created = create_upload(*engine.api, job, kind, size);
  if (!created) return core::fail(std::move(created.error()));
  if (!*created) return MultipartOutcome{};
  const api::MultipartCreate& plan = **created;
  if (auto w = catalog.set_job_media(job.id, plan.media_id, 20); !w) return core::fail(std::move(w.error()));

  auto give_up = [&](core::AppError error) -> core::Result<MultipartOutcome> {
    engine.api->abort_multipart_upload(job.event_id, plan.upload_id, plan.media_id);
    return core::fail(std::move(error));
  };
  // A plan that leaves bytes out would let storage assemble a truncated object.
  auto ranges = plan_parts(size, plan.part_size, plan.part_count);
  if (!ranges) return give_up(core::AppError::msg(ranges.error()));
  auto file = open_source(job);
  if (!file) return give_up(std::move(file.error()));

  auto parts = PartRun(engine, job, std::move(*file), plan.part_count).run(*ranges, plan.upload_id, plan.media_id);
  if (!parts) return give_up(std::move(parts.error()));

  auto now = current_file_size(job.abs_path);
  if (!now) return core::fail(std::move(now.error()));
  if (*now != size) return give_up(source_changed(size, *now));
  if (auto w = catalog.save_multipart_progress(job.id, plan.upload_id, saved_parts_json(*parts)); !w) {
    return core::fail(std::move(w.error()));
  }
  auto done = complete_multipart(engine, job, plan.upload_id, *parts, plan.media_id, size);
  if (!done) return core::fail(std::move(done.error()));
  done->sent = size;
  return MultipartOutcome(*done);
}

}  // namespace fennick::upload
