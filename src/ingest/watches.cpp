#include "ingest/watches.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "catalog/catalog.hpp"
#include "core/media_kinds.hpp"
#include "platform/fs/file.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"

namespace fennick::ingest {

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<PendingFile> measure(const std::string& path) {
  // lstat: a link dropped into the folder is measured as the link, and never
  // taken (it could point at any file of the user's).
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return PendingFile{path, static_cast<std::uint64_t>(st.st_size), ns};
}

// The importable regular files a batch names, each once, in order.
std::vector<std::string> candidates_of(const std::vector<watch::Change>& changes) {
  std::vector<std::string> out;
  for (const auto& change : changes) {
    if (change.kind != watch::ChangeKind::Create && change.kind != watch::ChangeKind::Modify) continue;
    for (const auto& path : change.paths) {
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!core::importable_extension(path)) continue;
      bool seen = false;
      for (const auto& known : out) seen = seen || components(known) == components(path);
      if (!seen) out.push_back(path);
    }
  }
  return out;
}

enum class Whole { Yes, Writing, Unfinished };

bool is_jpeg(std::string_view path) {
  auto ext = core::importable_extension(path);
  return ext && (*ext == "jpg" || *ext == "jpeg");
}

// Whether a file that held still is also complete. A pause in the writes
// proves nothing: a writer still holding the file open (a read lease is
// refused then) is not done, and a JPEG is whole only once it ends with its
// end-of-image marker (FF D9).
Whole wholeness(const std::string& path) {
  auto file = fs::ReadFile::open(path, fs::Links::Refuse);
  if (!file) return Whole::Yes;  // gone or no longer a file: the import decides
  if (file->held_by_writer()) return Whole::Writing;
  if (!is_jpeg(path)) return Whole::Yes;
  char tail[2] = {};
  if (file->size() < 2 || !file->read_exact_at(tail, file->size() - 2)) return Whole::Unfinished;
  return tail[0] == '\xFF' && tail[1] == '\xD9' ? Whole::Yes : Whole::Unfinished;
}

// Waits until each file's length and modification time hold still between
// two looks and the file is whole. A file still changing or still open for
// writing once the deadline passed is left for a later batch (its writes and
// its writer's close name it again); a JPEG without its end marker by then is
// taken with a warning (some cameras write data after it). Gives the settled
// paths in the order they settled.
std::vector<std::string> settle(const WatchContext& context, const std::vector<std::string>& candidates) {
  const auto& t = context.timings;
  const auto deadline = t.clock->now() + t.settle_deadline;
  std::vector<PendingFile> pending = stat_pending_files(candidates);
  std::vector<std::string> settled;
  while (!pending.empty()) {
    t.clock->sleep_for(t.settle_poll);
    const bool late = t.clock->now() >= deadline;
    std::vector<PendingFile> still;
    for (auto& file : pending) {
      auto now = measure(file.path);
      if (!now) continue;  // deleted or locked away meanwhile
      const bool held_still = now->size == file.size && now->mtime_ns == file.mtime_ns;
      const Whole whole = held_still ? wholeness(file.path) : Whole::Writing;
      if (whole == Whole::Yes || (late && whole == Whole::Unfinished)) {
        if (whole == Whole::Unfinished) {
          FNK_WARN(log::kIngest, "watch: {} has no JPEG end marker after {}s \u2014 taking it as it is",
                   text::utf8_lossy(file.path),
                   std::chrono::duration_cast<std::chrono::seconds>(t.settle_deadline).count());
        }
        settled.push_back(std::move(file.path));
      } else if (!late) {
        still.push_back(std::move(*now));
      } else {
        FNK_DEBUG(log::kIngest, "watch: {} still being written after {}s \u2014 next tick will get it",
                  text::utf8_lossy(file.path),
                  std::chrono::duration_cast<std::chrono::seconds>(t.settle_deadline).count());
      }
    }
    pending = std::move(still);
  }
  return settled;
}

}  // namespace

bool path_starts_with(std::string_view path, std::string_view prefix) {
  auto p = components(path), q = components(prefix);
  return q.size() <= p.size() && std::equal(q.begin(), q.end(), p.begin());
}

nlohmann::ordered_json watch_info_json(const WatchInfo& info) {
  nlohmann::ordered_json out = {{"path", info.path},
                                {"canonical", info.canonical},
                                {"event_id", info.event_id},
                                {"event_name", info.event_name}};
  if (info.album_id) out["album_id"] = *info.album_id;
  if (info.album_name) out["album_name"] = *info.album_name;
  out["picked_up"] = info.picked_up;
  out["skipped"] = info.skipped;
  // Left out while every folder is watched, as the album keys are when absent.
  for (const auto& folder : info.unwatched) {
    out["unwatched_folders"].push_back({{"path", text::utf8_lossy(folder.path)}, {"reason", folder.reason}});
  }
  return out;
}

bool paths_overlap(std::string_view a, std::string_view b) {
  return path_starts_with(a, b) || path_starts_with(b, a);
}

std::vector<PendingFile> stat_pending_files(const std::vector<std::string>& paths) {
  std::vector<PendingFile> out;
  for (const auto& path : paths) {
    if (auto file = measure(path)) out.push_back(std::move(*file));
  }
  return out;
}

void handle_watch_events(WatchContext& context, watch::Batch batch) {
  for (const auto& error : batch.errors) FNK_WARN(log::kIngest, "watch error: {}", error);
  if (batch.changes.empty()) return;
  auto settled = settle(context, candidates_of(batch.changes));
  // A job that took new content shows another size in the queue, and a
  // running one is to be sent again: both are told like a new job.
  bool changed = false;
  for (const auto& path : settled) {
    auto recorded = ingest_watched_file(*context.services.catalog, path, context.target, context.batch_id);
    if (!recorded) {
      FNK_WARN(log::kIngest, "watch ingest failed for {}: {}", text::utf8_lossy(path), recorded.error().to_string());
      continue;
    }
    if (!*recorded) continue;
    const bool queued = **recorded == catalog::WatchedOutcome::Queued;
    (queued ? context.picked_up : context.skipped)->fetch_add(1);
    changed = changed || **recorded != catalog::WatchedOutcome::Unchanged;
  }
  if (changed) {
    context.services.signals.notify_wake();
    context.services.signals.progress(true);
  }
}

}  // namespace fennick::ingest
