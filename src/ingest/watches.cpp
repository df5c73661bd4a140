#include "ingest/watches.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "catalog/catalog.hpp"
#include "core/media_kinds.hpp"
#include "ingest/whole_file.hpp"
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

// What a look at a file that held still since the previous look finds.
enum class Look { Whole, Writing, Incomplete, Unchecked };

// A pause in the writes proves nothing: a writer still holding the file open
// (a read lease is refused then) is not done, and a file its format calls
// incomplete is not done however long it was quiet.
Look look_at(const std::string& path) {
  auto file = fs::ReadFile::open(path, fs::Links::Refuse);
  if (!file) return Look::Whole;  // gone or no longer a file: the import decides
  if (file->held_by_writer()) return Look::Writing;
  const auto ext = core::importable_extension(path);
  switch (check_whole(ext.value_or(""), FileSource(*file))) {
    case Completeness::Whole: return Look::Whole;
    case Completeness::Incomplete: return Look::Incomplete;
    case Completeness::Unknown: break;
  }
  return Look::Unchecked;
}

long long whole_seconds(std::chrono::milliseconds d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// A file the batch still waits on, and since when it has held still.
struct Pending {
  PendingFile file;
  runtime::SteadyClock::time_point still_since;
};

// Waits until each file's length and modification time hold still between
// two looks with no writer, and then takes it when its format says it is
// whole, or, when its format cannot tell, once it has held still for the
// unchecked hold. A file its format calls incomplete leaves the batch for the
// waiting list (its next change names it again); one still changing or
// still open for writing once the deadline passed is left for the batch its
// writes and its writer's close bring. Gives the taken paths in the order
// they were taken.
std::vector<std::string> settle(const WatchContext& context, const std::vector<std::string>& candidates) {
  const auto& t = context.timings;
  const auto deadline = t.clock->now() + t.settle_deadline;
  std::vector<Pending> pending;
  for (auto& file : stat_pending_files(candidates)) pending.push_back({std::move(file), t.clock->now()});
  std::vector<std::string> settled;
  while (!pending.empty()) {
    t.clock->sleep_for(t.settle_poll);
    const auto now = t.clock->now();
    const bool late = now >= deadline;
    std::vector<Pending> still;
    for (auto& entry : pending) {
      auto measured = measure(entry.file.path);
      if (!measured) {  // deleted or locked away meanwhile
        context.waiting->forget(entry.file.path);
        continue;
      }
      const bool held_still = measured->size == entry.file.size && measured->mtime_ns == entry.file.mtime_ns;
      const Look look = held_still ? look_at(entry.file.path) : Look::Writing;
      const bool held_long = now - entry.still_since >= t.unchecked_hold;
      if (look == Look::Whole || (look == Look::Unchecked && held_long)) {
        context.waiting->forget(entry.file.path);
        settled.push_back(std::move(entry.file.path));
      } else if (look == Look::Incomplete) {
        FNK_DEBUG(log::kIngest, "watch: {} is not complete yet \u2014 waiting for its next change",
                  text::utf8_lossy(entry.file.path));
        context.waiting->note(*measured, now);
      } else if (look == Look::Unchecked) {
        // Held still and only waits out the hold, which ends it even past the deadline.
        still.push_back(std::move(entry));
      } else if (!late) {
        // Changed, or open for writing: the hold starts over.
        still.push_back(Pending{std::move(*measured), now});
      } else {
        FNK_DEBUG(log::kIngest, "watch: {} still being written after {}s \u2014 next tick will get it",
                  text::utf8_lossy(entry.file.path), whole_seconds(t.settle_deadline));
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
  if (!info.waiting.empty()) out["waiting"] = info.waiting.size();
  for (const auto& file : info.waiting) {
    if (file.overdue) out["not_complete"].push_back(text::utf8_lossy(file.path));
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

void WaitingFiles::note(const PendingFile& file, time_point now) {
  std::lock_guard lock(mutex_);
  auto [it, added] = files_.try_emplace(file.path, Noted{file, now});
  // Grown or cut, it is being written: the wait starts over. A touch is not writing.
  if (!added && it->second.file.size != file.size) it->second = Noted{file, now};
}

void WaitingFiles::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void WaitingFiles::prune() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, noted] : files_) paths.push_back(path);
  }
  // Measured outside the lock, so a slow disk never holds up the listing.
  for (const auto& path : paths) {
    if (!measure(path)) forget(path);
  }
}

std::vector<WaitingFile> WaitingFiles::list(time_point now, std::chrono::milliseconds overdue_after) const {
  std::lock_guard lock(mutex_);
  std::vector<WaitingFile> out;
  for (const auto& [path, noted] : files_) {
    out.push_back(WaitingFile{path, noted.file.size, now - noted.since >= overdue_after});
  }
  return out;
}

void handle_watch_events(WatchContext& context, watch::Batch batch) {
  for (const auto& error : batch.errors) FNK_WARN(log::kIngest, "watch error: {}", error);
  // A waiting file that was deleted or renamed away is no longer waited for.
  context.waiting->prune();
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
