#include "ingest/import.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "catalog/catalog.hpp"
#include "core/media_kinds.hpp"
#include "ingest/content_mark.hpp"
#include "ingest/scan.hpp"
#include "platform/fs/file.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"

namespace fennick::ingest {

namespace {

// Why a file was not queued, as the user is told it.
std::string not_queued_reason(const core::AppError& error) {
  if (catalog::disk_full(error)) return "the disk is full";
  return error.to_string();
}

// One run's counters and what each counted file is reported and queued with.
class Run {
 public:
  Run(const ImportContext& context, const ImportTarget& target)
      : context_(context), target_(target), batch_id_(text::uuid_v4()) {}

  void count(const std::string& path) {
    ++scanned_;
    if (scanned_ % IMPORT_PROGRESS_EVERY == 0) emit_progress(text::utf8_lossy(path));
    auto created = ingest_file(*context_.catalog, path, target_, batch_id_);
    if (!created) {
      FNK_WARN(log::kIngest, "ingest failed for {}: {}", text::utf8_lossy(path), created.error().to_string());
      ++not_queued_;
      if (!first_error_) first_error_ = not_queued_reason(created.error());
      return;
    }
    if (!*created) return;
    ++queued_;
    // Uploading starts with the first job, while the import goes on.
    context_.signals.notify_wake();
    if (++since_progress_ == IMPORT_UPLOAD_PROGRESS_EVERY) {
      since_progress_ = 0;
      context_.signals.progress(false);
    }
  }

  ImportResult finish() {
    emit_progress("");
    emit(kImportDoneEvent, core::json::write_value(ImportDone{scanned_, queued_, not_queued_, first_error_}));
    if (not_queued_ > 0) {
      FNK_ERROR(log::kIngest, "import: {} of {} files not queued; the first: {}", not_queued_, scanned_,
                first_error_.value_or(""));
    }
    context_.signals.notify_wake();
    context_.signals.progress(true);
    return ImportResult{batch_id_, queued_, not_queued_, first_error_};
  }

 private:
  void emit_progress(std::string current) {
    emit(kImportProgressEvent, core::json::write_value(ImportProgress{scanned_, queued_, std::move(current)}));
  }

  void emit(std::string_view name, const nlohmann::ordered_json& payload) {
    if (context_.events) context_.events->emit(name, payload);
  }

  const ImportContext& context_;
  const ImportTarget& target_;
  std::string batch_id_;
  std::uint32_t scanned_ = 0;
  std::uint32_t queued_ = 0;
  std::uint32_t since_progress_ = 0;
  std::uint32_t not_queued_ = 0;
  std::optional<std::string> first_error_;
};

// A file the user gave may be a link (a library linked in): the file it
// points at now is what gets queued, so the upload opens that very file and
// never follows a link that may be changed later.
std::string link_target(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code ec;
  auto target = std::filesystem::canonical(path, ec);
  return ec ? path : target.string();
}

}  // namespace

namespace {

core::AppError io_failure(const fs::Error& e, const std::string& path) {
  return core::AppError::io(fs::error_code(e), e.text + " (" + text::utf8_lossy(path) + ")");
}

// The path is kept as text to show and, when that text is not its bytes, as
// its own bytes for the file system.
catalog::NewUpload new_upload(const std::string& path, std::string ext, const fs::Identity& identity,
                              const ImportTarget& target, const std::string& batch_id) {
  std::string shown = text::utf8_lossy(path);
  std::optional<std::string> own_bytes;
  if (shown != path) own_bytes = path;
  return catalog::NewUpload{
      .abs_path = std::move(shown),
      .filename = file_name_text(path),
      .ext = std::move(ext),
      .size_bytes = static_cast<std::int64_t>(identity.size),
      .event_id = target.event_id,
      .event_name = target.event_name,
      .batch_id = batch_id,
      .album_id = target.album_id,
      .file_dev = static_cast<std::int64_t>(identity.device),
      .file_ino = static_cast<std::int64_t>(identity.inode),
      .fs_path = std::move(own_bytes),
  };
}

}  // namespace

core::Result<bool> ingest_file(catalog::Catalog& catalog, const std::string& path, const ImportTarget& target,
                               const std::string& batch_id) {
  auto ext = core::importable_extension(path);
  if (!ext) return false;
  // The identity is taken without following a link, so the upload later
  // sends this very file or nothing.
  auto identity = fs::identify(path);
  if (!identity) return core::fail(io_failure(identity.error(), path));
  return catalog.enqueue_upload(new_upload(path, std::move(*ext), *identity, target, batch_id));
}

core::Result<std::optional<catalog::WatchedOutcome>> ingest_watched_file(catalog::Catalog& catalog,
                                                                         const std::string& path,
                                                                         const ImportTarget& target,
                                                                         const std::string& batch_id) {
  auto ext = core::importable_extension(path);
  if (!ext) return std::nullopt;
  // Identity, time and mark all come from one open handle, so they describe
  // one and the same file even when it is replaced meanwhile.
  auto file = fs::ReadFile::open(path, fs::Links::Refuse);
  if (!file) return core::fail(io_failure(file.error(), path));
  struct stat st;
  if (::fstat(file->fd(), &st) != 0) return core::fail(io_failure(fs::system_error(errno), path));
  auto mark = content_mark(*file);
  if (!mark) return core::fail(io_failure(mark.error(), path));
  return catalog.record_watched_file(catalog::WatchedFile{
      .upload = new_upload(path, std::move(*ext), file->identity(), target, batch_id),
      .mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
      .content_mark = std::move(*mark),
  });
}

ImportResult ingest_paths(const ImportContext& context, const std::vector<std::string>& paths,
                          const ImportTarget& target) {
  Run run(context, target);
  visit_paths(
      paths, [&](const WalkEntry& entry, std::string) { run.count(entry.path()); },
      [&](const std::string& path) { run.count(link_target(path)); }, context.max_open);
  return run.finish();
}

}  // namespace fennick::ingest
