// The multipart upload: the service's plan checked against the file, up to
// part_concurrency part tasks each sending its window of the file, each part
// recorded as it is stored, then the completion. A failed part stops the
// others and gives the multipart upload up once; a stopped or killed program
// resumes the same upload with the parts it had sent.
#include "upload/multipart.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"
#include "upload/part.hpp"
#include "upload/source.hpp"
#include "upload/aborts.hpp"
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
// end, and records each finished part with the progress; the first failure
// stops the rest.
class PartRun {
 public:
  PartRun(const Engine& engine, const catalog::ClaimedJob& job, std::shared_ptr<const fs::ReadFile> file,
          std::uint32_t count, std::vector<CompletedPart> sent)
      : engine_(engine), job_(job), file_(std::move(file)), count_(count), parts_(std::move(sent)) {}

  // Every part, those sent before included, sorted by number; or the first failure.
  core::Result<std::vector<CompletedPart>> run(const std::vector<PartRange>& todo, const std::string& upload_id,
                                               std::int64_t media_id) {
    const std::size_t limit = engine_.manager->options().part_concurrency;
    for (const PartRange& range : todo) {
      while (started_ - collected_ >= limit) collect();
      if (failure_) break;  // no new part once one has failed
      start(PartTask{job_.event_id, upload_id, media_id, range, job_.account_id});
    }
    while (collected_ < started_) collect();
    if (failure_) return core::fail(std::move(*failure_));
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
    // The part's bytes were read by now: a write to the file since it was
    // opened may have torn them, and the upload must not be completed.
    if (auto same = unchanged_since_open(engine_, job_, *file_); !same) {
      failure_.emplace(std::move(same.error()));
      cancel_.cancel();
      return;
    }
    auto at = std::lower_bound(parts_.begin(), parts_.end(), result->part_number,
                               [](const CompletedPart& p, std::uint32_t n) { return p.part_number < n; });
    parts_.insert(at, std::move(*result));
    // Each part is on record as soon as it is stored, so a killed program
    // sends only the others. A lost write costs that part being sent again.
    (void)engine_.catalog->record_multipart_parts(job_.id, saved_parts_json(parts_),
                                                  multipart_pct(parts_.size(), count_));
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

// The multipart upload open at the service for this job.
struct OpenUpload {
  std::string upload_id;
  std::int64_t media_id = 0;
};

// Aborts the upload once and forgets it: nothing stays open at the service.
void abandon(const Engine& engine, const catalog::ClaimedJob& job, const OpenUpload& upload) {
  abandon_upload(engine, job, {upload.upload_id, job.event_id, upload.media_id, job.account_id});
}

// A failure during the parts. A stopping program, or a session that ended,
// leaves the upload open and on record, for the job to resume when it runs
// again; any other failure abandons it.
core::Result<MultipartOutcome> give_up(const Engine& engine, const catalog::ClaimedJob& job,
                                       const OpenUpload& upload, core::AppError error) {
  if (!engine.manager->stopping() && !session_left(engine, job)) abandon(engine, job, upload);
  return core::fail(std::move(error));
}

// Parts stored by an earlier attempt join only parts of the same version of
// the file: one written over meanwhile (with the same length, while the
// program was stopped) would complete as bytes no version of it held. A new
// run of parts records the version it reads.
core::Result<void> parts_of_this_version(const Engine& engine, const catalog::ClaimedJob& job,
                                         const fs::ReadFile& file, bool resuming) {
  const fs::Stamp& now = file.opened_stamp();
  const catalog::SourceTimes times{now.mtime_ns, now.ctime_ns};
  if (!resuming) {
    // Unrecorded, a later resume cannot tell: it then goes on as before.
    (void)engine.catalog->record_parts_source(job.id, times);
    return {};
  }
  auto recorded = engine.catalog->parts_source(job.id);
  if (recorded && *recorded && **recorded != times) return core::fail(source_rewritten());
  return {};
}

// The parts not sent yet, the size re-check, the parts saved as complete,
// then the completion.
core::Result<MultipartOutcome> send_parts(const Engine& engine, const catalog::ClaimedJob& job,
                                          const OpenUpload& upload, const std::vector<PartRange>& plan,
                                          std::vector<CompletedPart> sent, std::uint64_t size) {
  auto file = open_source(job);
  if (!file) return give_up(engine, job, upload, std::move(file.error()));
  if (auto same = parts_of_this_version(engine, job, **file, !sent.empty()); !same) {
    return give_up(engine, job, upload, std::move(same.error()));
  }
  std::vector<PartRange> missing;
  std::uint64_t bytes = 0;
  for (const PartRange& range : plan) {
    bool stored = std::any_of(sent.begin(), sent.end(),
                              [&](const CompletedPart& p) { return p.part_number == range.number; });
    if (stored) continue;
    missing.push_back(range);
    bytes += range.length;
  }
  const auto count = static_cast<std::uint32_t>(plan.size());
  auto parts = PartRun(engine, job, *file, count, std::move(sent)).run(missing, upload.upload_id, upload.media_id);
  if (!parts) return give_up(engine, job, upload, std::move(parts.error()));
  // A file gone, grown or written over: these parts are not the file's.
  if (auto sent_whole = check_sent_source(engine, job, **file, size); !sent_whole) {
    return give_up(engine, job, upload, std::move(sent_whole.error()));
  }
  if (auto w = engine.catalog->save_multipart_progress(job.id, upload.upload_id, saved_parts_json(*parts)); !w) {
    return core::fail(std::move(w.error()));
  }
  auto done = complete_multipart(engine, job, upload.upload_id, *parts, upload.media_id, size);
  if (!done) return core::fail(std::move(done.error()));
  done->sent = bytes;
  return MultipartOutcome(*done);
}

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
  // An upload that cannot be completed from this record is given up, not left open.
  if (job.mp_upload_id && job.media_id) abandon(engine, job, OpenUpload{*job.mp_upload_id, *job.media_id});
  else (void)engine.catalog->clear_multipart_progress(job.id);
  return std::nullopt;
}

// The number of parts of `part_size` that cover the file, as the service planned it.
std::uint32_t parts_to_cover(std::uint64_t size, std::uint64_t part_size) {
  std::uint64_t count = size / part_size + (size % part_size != 0 ? 1 : 0);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// Sends the parts an attempt cut short (a stop or a kill) left unsent, into
// the same upload. None when there is no such upload or it was abandoned
// (the file changed, the record is unusable, the service refused the id):
// the caller then starts over.
std::optional<core::Result<MultipartOutcome>> resume_open(const Engine& engine, const catalog::ClaimedJob& job,
                                                          std::uint64_t size) {
  if (job.parts_uploaded || !job.mp_upload_id) return std::nullopt;
  std::optional<std::vector<CompletedPart>> sent;
  if (job.mp_parts) sent = parse_saved_parts(*job.mp_parts);
  const bool usable = job.media_id && sent && job.mp_part_size > 0 && job.mp_file_size;
  if (!usable || static_cast<std::uint64_t>(*job.mp_file_size) != size) {
    if (job.media_id) abandon(engine, job, OpenUpload{*job.mp_upload_id, *job.media_id});
    else (void)engine.catalog->clear_multipart_progress(job.id);
    return std::nullopt;
  }
  const OpenUpload upload{*job.mp_upload_id, *job.media_id};
  const auto part_size = static_cast<std::uint64_t>(*job.mp_part_size);
  auto plan = plan_parts(size, part_size, parts_to_cover(size, part_size), engine.manager->options().plan_limits);
  if (!plan) {
    abandon(engine, job, upload);
    return std::nullopt;
  }
  FNK_INFO(log::kUpload, "resuming {} in upload {}: {} of {} parts stored already", job.filename, upload.upload_id,
           sent->size(), plan->size());
  auto done = send_parts(engine, job, upload, *plan, std::move(*sent), size);
  // send_parts abandoned the refused upload already.
  if (!done && is_refusal(done.error()) && !engine.manager->stopping()) return std::nullopt;
  return done;
}

// POST create; none for a service without multipart routes (404, 405).
core::Result<std::optional<api::MultipartCreate>> create_upload(const Engine& engine, const catalog::ClaimedJob& job,
                                                                std::string_view kind, std::uint64_t size) {
  api::ApiClient& api = *engine.api;
  auto path = api::api_path("/events/{}/media/multipart/create", {job.event_id});
  if (!path) return core::fail(std::move(path.error()));
  auto answer = api.send_authorized(api::multipart_create_request(api.url(*path), {{"media_type", std::string(kind)},
                                                                                    {"extension", job.ext},
                                                                                    {"original_filename", job.filename},
                                                                                    {"file_size", std::to_string(size)}}),
                                    job_call(engine, job));
  if (!answer) return core::fail(std::move(answer.error()));
  if (answer->status == 404 || answer->status == 405) {
    FNK_INFO(log::kUpload, "multipart routes absent (404/405) — falling back to single-PUT for {}", job.filename);
    return std::nullopt;
  }
  if (!answer->is_success()) return core::fail(api::backend_error(*answer));
  auto body = answer->take_body();
  if (!body) return core::fail(core::AppError::http(std::move(body.error())));
  auto created = api::decode_named_text<api::MultipartCreate>(*body, "the service's multipart plan");
  if (!created) {
    // The plan cannot be used, but an upload was opened when its ids can be read.
    if (auto opened = core::json::read_record<api::MultipartIds>(*body)) {
      abort_given_up(engine, {opened->upload_id, job.event_id, opened->media_id, job.account_id});
    }
    return core::fail(std::move(created.error()));
  }
  return std::move(*created);
}

// A new upload: created, put on record at once (so a kill leaves it known,
// never orphaned), its plan checked, then every part.
core::Result<MultipartOutcome> upload_fresh(const Engine& engine, const catalog::ClaimedJob& job,
                                            std::string_view kind, std::uint64_t size) {
  catalog::Catalog& catalog = *engine.catalog;
  if (auto w = catalog.set_job_state(job.id, catalog::kUploading, 5, std::nullopt); !w) return core::fail(std::move(w.error()));
  auto created = create_upload(engine, job, kind, size);
  if (!created) return core::fail(std::move(created.error()));
  if (!*created) return MultipartOutcome{};
  const api::MultipartCreate& plan = **created;
  const OpenUpload upload{plan.upload_id, plan.media_id};
  if (auto w = catalog.start_multipart_record(job.id, {plan.media_id, plan.upload_id, plan.part_size, size}); !w) {
    abort_given_up(engine, {upload.upload_id, job.event_id, upload.media_id, job.account_id});
    return core::fail(std::move(w.error()));
  }
  // A plan that leaves bytes out would let storage assemble a truncated object.
  auto ranges = plan_parts(size, plan.part_size, plan.part_count, engine.manager->options().plan_limits);
  if (!ranges) {
    abandon(engine, job, upload);
    return core::fail(core::AppError::msg(ranges.error()));
  }
  return send_parts(engine, job, upload, *ranges, {}, size);
}

}  // namespace

core::Result<MultipartOutcome> upload_multipart(const Engine& engine, const catalog::ClaimedJob& job,
                                                std::string_view kind, std::uint64_t size) {
  if (auto resumed = resume_saved(engine, job, size)) {
    if (!*resumed) return core::fail(std::move(resumed->error()));
    return MultipartOutcome(**resumed);
  }
  if (auto resumed = resume_open(engine, job, size)) return std::move(*resumed);
  return upload_fresh(engine, job, kind, size);
}

}  // namespace fennick::upload
