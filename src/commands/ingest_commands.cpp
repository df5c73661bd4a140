/*
 * Answers the page's commands for importing, staging and watching files, and lists them in one
 * table that ties each command name to its handler. A handler turns its arguments into native
 * values, calls the catalog, the ingest code or the watch list, and gives back JSON, text or an
 * error. File scans, imports, staged-file checks and previews run on the blocking pool while the
 * handler waits. Staging goes through the catalog's per-event list, where files are named by path
 * bytes, so handlers that accept Base64 paths decode them before touching it. Imports and watches
 * share one set of signals that wake the upload engine and publish its progress.
 */
#include "commands/ingest_commands.hpp"

#include "catalog/catalog.hpp"
#include "ingest/preview.hpp"
#include "ingest/staging.hpp"
#include "lib/command.hpp"
#include "platform/runtime/pool.hpp"
#include "upload/progress.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::commands {

namespace {

// Runs `work` as one job on the blocking pool and waits for it; a job that
// ends abnormally gives `prefix` followed by the pool's description.
template <class F>
auto on_blocking_pool(F work, std::string_view prefix)
    -> std::expected<runtime::TaskValue<std::invoke_result_t<F>>, std::string> {
  // The join holds the calling thread until the job ends, so the caller can use the result at
  // once. Work is moved into the job, which therefore has to own or share what it captures.
  auto joined = runtime::spawn_blocking(std::move(work)).join();
  if (!joined) return std::unexpected(std::string(prefix) + joined.error().text);
  return std::move(*joined);
}

// A list argument read element by element with `read`; the first element
// that does not read fails the call with the argument error for `key`.
// `quick`, when given, reads the elements it can without the strict copy and
// leaves the others to `read`.
template <class T, class Read, class Quick = std::nullptr_t>
std::expected<std::vector<T>, std::string> read_list(const lib::Json& value, std::string_view key,
                                                     std::string_view command, Read read, Quick quick = nullptr) {
  // Checked before the loop so that a wrong type is reported against the argument as a whole, not
  // against an element.
  if (!value.is_array()) {
    return std::unexpected(lib::args::invalid_args(
        key, command, "invalid type: " + lib::args::describe(value) + ", expected a sequence"));
  }
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // Decided at compile time: without a quick reader this block is dropped, which it must be, as
    // a nullptr cannot be called.
    if constexpr (!std::is_same_v<Quick, std::nullptr_t>) {
      // An empty answer from the quick reader means only that it could not read this element, not
      // that the element is bad. Errors come from the strict reader alone, so both routes report
      // alike.
      if (auto plain = quick(item)) {
        out.push_back(std::move(*plain));
        continue;
      }
    }
    auto element = read(lib::args::to_strict(item));
    if (!element) return std::unexpected(lib::args::invalid_args(key, command, element.error()));
    out.push_back(std::move(*element));
  }
  return out;
}

// The page names a file by the path it shows when that text is its bytes,
// and by those bytes in Base64 (under `bytes_key`) when the path is not
// UTF-8: the paths of both, as bytes.
std::expected<std::vector<std::string>, std::string> paths_as_bytes(std::vector<std::string> paths,
                                                                    std::optional<std::vector<std::string>> bytes,
                                                                    std::string_view bytes_key, std::string_view command) {
  // Decoded paths are added behind the readable ones: two paths and one Base64 text give three
  // entries, the decoded one last. An absent list adds nothing, and repeats are kept.
  for (const std::string& text : bytes.value_or(std::vector<std::string>{})) {
    auto path = ingest::path_from_bytes_text(text);
    // One text that does not decode fails the whole call, so a caller never acts on part of its
    // list.
    if (!path) return std::unexpected(lib::args::invalid_args(bytes_key, command, path.error()));
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

// The callbacks hold shared pointers taken from the state, not a reference to it, so they can be
// copied into pool jobs and watches and keep what they use alive.
ingest::QueueSignals queue_signals(lib::AppState& state, lib::AppHandle) {
  std::shared_ptr<upload::UploadManager> uploads = state.uploads;
  ingest::QueueSignals signals;
  signals.wake = [uploads] {
    if (uploads) uploads->wake();
  };
  // The queue view learns of new jobs through the engine's own event and
  // throttle, so an import's burst costs one snapshot per interval at most.
  signals.publish_progress = [uploads, catalog = state.catalog, emitter = state.emitter](bool force) {
    // Does nothing unless the engine, the catalog and the emitter are all present.
    if (uploads && catalog && emitter) upload::emit_upload_progress(*emitter, *catalog, *uploads, force);
  };
  return signals;
}

// Only scans and describes what it found; nothing is written to the catalog until the page calls
// staged_add.
JsonTextAnswer stage_paths(std::vector<std::string> paths) {
  auto found =
      on_blocking_pool([paths = std::move(paths)] { return ingest::scan_paths(paths); }, "stage scan failed: ");
  if (!found) return std::unexpected(found.error());
  return lib::AnswerText(ingest::staged_files_text(*found));
}

// Files whose names are not valid UTF-8 come back from the page as the
// "path_bytes" it was given, beside the paths it can show.
std::expected<ingest::ImportResult, std::string> import_paths(std::vector<std::string> paths, std::string event_id,
                                                              std::string event_name,
                                                              std::optional<std::int64_t> album_id,
                                                              std::optional<std::vector<std::string>> path_bytes,
                                                              lib::AppHandle app, lib::AppState& state) {
  // Decoding comes before any work is queued, so a bad entry fails the import with nothing
  // started.
  auto all = paths_as_bytes(std::move(paths), std::move(path_bytes), "pathBytes", "import_paths");
  if (!all) return std::unexpected(all.error());
  ingest::ImportContext context{state.catalog, state.emitter, queue_signals(state, app)};
  ingest::ImportTarget target{std::move(event_id), std::move(event_name), album_id};
  // The context is copied into the job, not moved, because its signals are needed again below.
  auto result = on_blocking_pool(
      [context, target, paths = std::move(*all)] { return ingest::ingest_paths(context, paths, target); },
      "import task failed: ");
  // A failed import returns here, before the closing wake and progress signals.
  if (!result) return result;
  // The wake comes first, then a forced progress snapshot, so that the page also sees the end of
  // the import.
  context.signals.notify_wake();
  context.signals.progress(true);
  return result;
}

// Listing also tidies: rows the check reports as dropped are deleted from the catalog after the
// check, so a plain read of the list can write.
JsonTextAnswer staged_list(std::string event_id, lib::AppState& state) {
  auto rows = state.catalog->list_staged(event_id);
  if (!rows) return std::unexpected(rows.error().to_string());
  // The lambda is mutable so that the rows can be moved on into the check; a captured value is
  // const otherwise.
  auto checked = on_blocking_pool([rows = std::move(*rows)]() mutable { return ingest::rehydrate_staged(std::move(rows)); },
                                  "staged rehydrate failed: ");
  if (!checked) return std::unexpected(checked.error());
  // Rows stay until a later list finds them gone again when this fails.
  (void)state.catalog->delete_staged_ids(checked->dropped_ids);
  return lib::AnswerText(ingest::staged_list_text(*checked));
}

Nothing staged_add(std::string event_id, std::string event_name, lib::Json files,
                   std::optional<std::int64_t> album_id, std::optional<std::string> album_name,
                   lib::AppState& state) {
  // A card's worth of rows: each read straight from the message where it has
  // the usual shape, the strict way otherwise.
  auto staged = read_list<catalog::StagedFile>(files, "files", "staged_add", ingest::read_staged_file,
                                               ingest::read_plain_staged_file);
  // Every file is read and then checked before the catalog is called, so one bad entry leaves the
  // list untouched.
  if (!staged) return std::unexpected(staged.error());
  if (auto media = ingest::check_stageable(*staged); !media) return media;
  // A view into album_name, which lives until the handler returns and so outlasts the catalog
  // call. No name stays empty and is stored as NULL.
  std::optional<std::string_view> name;
  if (album_name) name = *album_name;
  auto added = state.catalog->add_staged(event_id, event_name, album_id, name, *staged);
  if (!added) return std::unexpected(added.error().to_string());
  return {};
}

// When path_bytes is given it alone names the file, and abs_path is ignored.
Nothing staged_remove(std::string event_id, std::string abs_path, std::optional<std::string> path_bytes,
                      lib::AppState& state) {
  std::optional<std::vector<std::string>> bytes;
  if (path_bytes) bytes = std::vector<std::string>{std::move(*path_bytes)};
  // Starting from no paths, the result holds one key when path_bytes was given and none otherwise,
  // which is what the choice below rests on.
  auto key = paths_as_bytes({}, std::move(bytes), "pathBytes", "staged_remove");
  if (!key) return std::unexpected(key.error());
  auto removed = state.catalog->remove_staged(event_id, key->empty() ? abs_path : key->front());
  if (!removed) return std::unexpected(removed.error().to_string());
  return {};
}

Nothing staged_clear(std::string event_id, std::optional<std::vector<std::string>> only_paths,
                     std::optional<std::vector<std::string>> only_path_bytes, lib::AppState& state) {
  std::optional<std::vector<std::string>> keys;
  // Absent and empty differ here. With neither list the keys stay unset and the whole event is
  // cleared; with onlyPaths given as an empty list the keys are set but empty, and nothing is
  // removed. Merging the two cases would turn a request to remove no files into one that removes
  // them all.
  if (only_paths || only_path_bytes) {
    auto named = paths_as_bytes(only_paths.value_or(std::vector<std::string>{}), std::move(only_path_bytes),
                                "onlyPathBytes", "staged_clear");
    if (!named) return std::unexpected(named.error());
    keys = std::move(*named);
  }
  std::optional<std::span<const std::string>> only;
  // The span looks into keys, so keys must stay alive and unchanged until clear_staged returns.
  if (keys) only = *keys;
  auto cleared = state.catalog->clear_staged(event_id, only);
  if (!cleared) return std::unexpected(cleared.error().to_string());
  return {};
}

// The two lists together are the full set of duplicates for the event: files left out lose their
// mark, and two empty lists unmark everything.
Nothing staged_mark_duplicates(std::string event_id, std::vector<std::string> dup_paths,
                               std::optional<std::vector<std::string>> dup_path_bytes, lib::AppState& state) {
  auto keys = paths_as_bytes(std::move(dup_paths), std::move(dup_path_bytes), "dupPathBytes", "staged_mark_duplicates");
  if (!keys) return std::unexpected(keys.error());
  auto marked = state.catalog->mark_staged_duplicates(event_id, *keys);
  if (!marked) return std::unexpected(marked.error().to_string());
  return {};
}

// Hands back the catalog's own result, where the other staging handlers turn a failure into text
// first.
core::Result<void> staged_set_album(std::string event_id, std::optional<std::int64_t> album_id,
                                    std::optional<std::string> album_name, lib::AppState& state) {
  std::optional<std::string_view> name;
  if (album_name) name = *album_name;
  return state.catalog->set_staged_album(event_id, album_id, name);
}

// Reports its findings to the page and leaves the staged list alone; marks are set by a separate
// staged_mark_duplicates call.
std::expected<std::vector<ingest::DupCheckFile>, std::string> check_duplicates(std::string event_id, lib::Json files,
                                                                               lib::AppState& state) {
  // No quick reader is passed, so every element takes the strict route.
  auto list = read_list<ingest::DupCheckFile>(files, "files", "check_duplicates", ingest::read_dup_check_file);
  if (!list) return std::unexpected(list.error());
  auto found = ingest::check_duplicates(*state.api, event_id, *list);
  if (!found) return std::unexpected(found.error().to_string());
  return std::move(*found);
}

JsonAnswer start_watch(std::string path, std::string event_id, std::string event_name,
                       std::optional<std::int64_t> album_id, std::optional<std::string> album_name,
                       lib::AppHandle app, lib::AppState& state) {
  ingest::WatchRequest request{std::move(path), std::move(event_id), std::move(event_name), album_id,
                               std::move(album_name)};
  // The watch gets its own share of the catalog and the same signals as an import, so it can go on
  // after this handler has returned.
  auto started = state.watches.start(request, ingest::WatchServices{state.catalog, queue_signals(state, app)});
  if (!started) return std::unexpected(started.error());
  return ingest::watch_info_json(*started);
}

Nothing stop_watch(std::string canonical, lib::AppState& state) {
  state.watches.stop(canonical);
  return {};
}

Nothing stop_all_watches(lib::AppState& state) {
  state.watches.stop_all();
  return {};
}

// Answers JSON null when there is no notice, and otherwise an object with both fields.
JsonAnswer catalog_notice(lib::AppState& state) {
  if (!state.catalog_notice) return nullptr;
  return lib::AnswerJson{{"kept_as", state.catalog_notice->kept_as}, {"reason", state.catalog_notice->reason}};
}

// With no watches the answer is an empty array, not null, so the page can loop over it either way.
JsonAnswer list_watches(lib::AppState& state) {
  lib::AnswerJson out = lib::AnswerJson::array();
  for (const auto& info : state.watches.list()) out.push_back(ingest::watch_info_json(info));
  return out;
}

core::Result<std::vector<catalog::LocalOriginal>> resolve_local_originals(std::vector<std::int64_t> media_ids,
                                                                          lib::AppState& state) {
  // An empty request is answered without going to the catalog.
  if (media_ids.empty()) return std::vector<catalog::LocalOriginal>{};
  return state.catalog->local_originals_for_media(media_ids);
}

Text local_preview(std::string path, std::uint32_t max_edge) {
  // The empty prefix makes an abnormal end read as the pool's description alone.
  auto rendered = on_blocking_pool([path = std::move(path), max_edge] { return ingest::render_local_preview(path, max_edge); },
                                   "");
  if (!rendered) return std::unexpected(rendered.error());
  return std::move(*rendered);
}

// The names are matched to handler parameters by position, so each list must keep its handler's
// order: for staged_remove, eventId, absPath and pathBytes stand for event_id, abs_path and
// path_bytes. The app handle and state parameters come last in the handlers and are not listed.
// Command and argument names also appear as text in the handlers' argument errors, so a rename
// here has to be made there too.
std::vector<lib::Command> ingest_commands() {
  using lib::command;
  return {
      command("stage_paths", {"paths"}, &stage_paths),
      command("import_paths", {"paths", "eventId", "eventName", "albumId", "pathBytes"}, &import_paths),
      command("staged_list", {"eventId"}, &staged_list),
      command("staged_add", {"eventId", "eventName", "files", "albumId", "albumName"}, &staged_add),
      command("staged_remove", {"eventId", "absPath", "pathBytes"}, &staged_remove),
      command("staged_clear", {"eventId", "onlyPaths", "onlyPathBytes"}, &staged_clear),
      command("staged_mark_duplicates", {"eventId", "dupPaths", "dupPathBytes"}, &staged_mark_duplicates),
      command("staged_set_album", {"eventId", "albumId", "albumName"}, &staged_set_album),
      command("check_duplicates", {"eventId", "files"}, &check_duplicates),
      command("start_watch", {"path", "eventId", "eventName", "albumId", "albumName"}, &start_watch),
      command("stop_watch", {"canonical"}, &stop_watch),
      command("stop_all_watches", {}, &stop_all_watches),
      command("list_watches", {}, &list_watches),
      command("catalog_notice", {}, &catalog_notice),
      // Not on the UI thread: it looks at files on disk, which may be slow or hung.
      command("resolve_local_originals", {"mediaIds"}, &resolve_local_originals),
      command("local_preview", {"path", "maxEdge"}, &local_preview),
  };
}

}  // namespace fennick::commands
