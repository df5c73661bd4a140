// The job's file: refused when a link or another file took its place, and
// checked after sending to be the version that was read.
#include "upload/source.hpp"

#include <fmt/format.h>

#include "catalog/catalog.hpp"

namespace fennick::upload {

core::AppError source_changed(std::uint64_t before, std::uint64_t now) {
  return core::AppError::transient(fmt::format(
      "source file changed during upload ({} → {} bytes) — it was still being written; will re-upload", before,
      now));
}

core::AppError source_rewritten() {
  return core::AppError::transient("source file changed during upload — it was written again; will re-upload");
}

namespace {

core::AppError io_failure(const fs::Error& error, const std::string& shown) {
  return core::AppError::io(fs::error_code(error), error.text + " (" + shown + ")");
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

// The size of what the job's name holds now, not following a link. The open
// file cannot answer this: after a rename over its name it is no longer the
// file the name holds, and its own size is checked by its stamp.
core::Result<std::uint64_t> size_under_name(const catalog::ClaimedJob& job) {
  auto identity = fs::identify(job.path);
  if (!identity) return core::fail(io_failure(identity.error(), job.abs_path));
  return identity->size;
}

}  // namespace

core::AppError source_replaced(const catalog::ClaimedJob& job) {
  return core::AppError::msg(fmt::format(
      "{} is no longer the file that was queued (another file or a link took its place) \u2014 not sent; "
      "add it again to upload it",
      job.filename));
}

core::Result<std::shared_ptr<const fs::ReadFile>> open_source(const catalog::ClaimedJob& job) {
  auto opened = fs::ReadFile::open(job.path, fs::Links::Refuse);
  if (!opened) return core::fail(source_refused(job, opened.error()));
  if (auto checked = check_source(job, opened->identity()); !checked) return core::fail(std::move(checked.error()));
  return std::make_shared<const fs::ReadFile>(std::move(*opened));
}

core::Result<std::uint64_t> queued_file_size(const catalog::ClaimedJob& job) {
  auto identity = fs::identify(job.path);
  if (!identity) return core::fail(source_refused(job, identity.error()));
  if (auto checked = check_source(job, *identity); !checked) return core::fail(std::move(checked.error()));
  return identity->size;
}

core::Result<void> unchanged_since_open(const Engine& engine, const catalog::ClaimedJob& job,
                                        const fs::ReadFile& file) {
  auto now = file.stamp_now();
  if (!now) return core::fail(io_failure(now.error(), job.abs_path));
  const fs::Stamp& opened = file.opened_stamp();
  if (*now == opened) return {};
  // Gone from its name (deleted, or something else there now): say that.
  if (auto there = fs::identify(job.path); !there) return core::fail(source_refused(job, there.error()));
  if (now->size != opened.size) return core::fail(length_changed(engine, job, opened.size, now->size));
  // Written over in place: what was read may mix two versions of the file.
  return core::fail(source_rewritten());
}

core::Result<void> check_sent_source(const Engine& engine, const catalog::ClaimedJob& job, const fs::ReadFile& file,
                                     std::uint64_t size) {
  if (auto same = unchanged_since_open(engine, job, file); !same) return same;
  auto now = size_under_name(job);
  if (!now) return core::fail(std::move(now.error()));
  if (*now != size) return core::fail(length_changed(engine, job, size, *now));
  // Written over with the same length meanwhile: these bytes are not the file's.
  if (engine.catalog->source_changed_since_claim(job.id).value_or(false)) return core::fail(source_rewritten());
  return {};
}

}  // namespace fennick::upload
