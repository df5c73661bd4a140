// Every file the program writes for the user (downloads, the camera
// certificate) goes through here: one safe name, created only inside the
// chosen folder, streamed to a temporary file there and renamed into place
// when complete, removed again on any failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "platform/http/client.hpp"

namespace fennick::data {

// The last path component of `name` (after its last "/" or "\"), trimmed of
// Unicode white space, without control characters (NUL included);
// "download" when that leaves nothing, or leaves "." or "..".
std::string safe_download_name(std::string_view name);

// `dir` joined with `name`; an empty dir gives the bare name (the working
// folder), a dir ending in "/" gets no second one.
std::string join_path(std::string_view dir, std::string_view name);

// What happens when the name is taken in the folder.
enum class OnClash {
  PickFreeName,  // "name (2).ext", "name (3).ext" ...: nothing is overwritten
  Replace,       // the old file is replaced in one rename
};

struct SavedFile {
  std::string saved_path;
  std::uint64_t bytes = 0;
};

// The answer record: {"bytes": ..., "saved_path": ...}.
nlohmann::ordered_json saved_file_json(const SavedFile& file);

// Writes `bytes` as `name` (already safe) into `dir`, which is created with
// its missing parents. Io on failure, with nothing left behind but folders
// that existed before.
core::Result<SavedFile> write_file_in(const std::string& dir, const std::string& name, std::string_view bytes,
                                      OnClash on_clash);

struct TransferBound {
  std::chrono::milliseconds tick{std::chrono::seconds(1)};
  // A link transfer that receives nothing for this long fails.
  std::chrono::milliseconds stall_limit{std::chrono::seconds(60)};
};

namespace detail {
struct LinkSink;
}

// A link body that arrived whole and waits for its name in the folder (in
// memory when small, else in a temporary file there). Dropped uncommitted it
// leaves nothing behind, the folders made for it included.
class ArrivedFile {
 public:
  // Names it `name` or the first free "name (n).ext"; nothing is overwritten.
  core::Result<SavedFile> commit(const std::string& name);

 private:
  friend core::Result<ArrivedFile> fetch_link(const http::Client& client, const std::string& url,
                                              const std::string& dir, const TransferBound& bound);
  explicit ArrivedFile(std::shared_ptr<detail::LinkSink> sink) : sink_(std::move(sink)) {}
  std::shared_ptr<detail::LinkSink> sink_;
};

// GET of `url` without authorisation and without an overall time-out, its
// body streamed into `dir`/`name` (never overwriting: a taken name becomes
// "name (2).ext"). Only http and https links, checked before anything is
// made. A status outside 2xx is Backend with the body text; a transfer that
// fails or stalls is Http; a failed write is Io. On every failure no file,
// no temporary file and no folder of ours stays behind.
core::Result<SavedFile> download_to_file(const http::Client& client, const std::string& url, const std::string& dir,
                                         const std::string& name, const TransferBound& bound);

// download_to_file in two steps, so a caller can name one file while the
// next one arrives.
core::Result<ArrivedFile> fetch_link(const http::Client& client, const std::string& url, const std::string& dir,
                                     const TransferBound& bound);

}  // namespace fennick::data
