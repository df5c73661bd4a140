#include "data/download_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "api/responses.hpp"
#include "api/stall_watch.hpp"
#include "platform/fs/names.hpp"
#include "platform/fs/temp_sink.hpp"
#include "platform/http/url.hpp"
#include "platform/text/ids.hpp"

namespace fennick::data {
namespace {

// Bytes of a link body kept in memory before the first write: an error
// answer's text fits, so a refused link never touches the disk.
constexpr std::size_t kHeldBytes = 64 * 1024;

core::AppError io_error(const fs::Error& error, const std::string& what) {
  return core::AppError::io(std::error_code(error.code, std::generic_category()),
                            fmt::format("{}: {}", what, error.text));
}

// The missing folders of `dir`, made from the top down; remembers the ones it
// made so that a failed write takes them away again.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() { remove(); }

  void make(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = dir; !p.empty() && !std::filesystem::exists(std::filesystem::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    // A failure here is left to the open that follows, which names it.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0777) == 0) made_.push_back(*it);
    }
  }
  void keep() { made_.clear(); }

 private:
  // Deepest first; a folder someone filled meanwhile stays.
  void remove() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    made_.clear();
  }
  std::vector<std::filesystem::path> made_;
};

// A file on its way into `dir`: the folders made for it and its temporary
// file, both gone again unless it is committed.
struct PendingFile {
  MadeFolders folders;
  std::optional<fs::TempSink> sink;

  static core::Result<std::unique_ptr<PendingFile>> create(const std::string& dir) {
    auto file = std::make_unique<PendingFile>();
    const std::filesystem::path path = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    file->folders.make(path);
    auto folder = fs::Folder::open(path);
    if (!folder) return core::fail(io_error(folder.error(), "cannot open folder " + path.string()));
    auto sink = fs::TempSink::create(*folder);
    if (!sink) return core::fail(io_error(sink.error(), "cannot create a file in " + path.string()));
    file->sink.emplace(std::move(*sink));
    return file;
  }

  core::Result<void> write(std::string_view bytes, const std::string& dir) {
    auto wrote = sink->write(bytes);
    if (!wrote) return core::fail(io_error(wrote.error(), "cannot write into " + dir));
    return {};
  }

  core::Result<SavedFile> commit(const std::string& dir, const std::string& name, OnClash on_clash) {
    std::string taken = name;
    if (on_clash == OnClash::Replace) {
      if (auto done = sink->commit(name, fs::Replace::Yes); !done) {
        return core::fail(io_error(done.error(), "cannot save " + join_path(dir, name)));
      }
    } else {
      auto done = sink->commit_free(name);
      if (!done) return core::fail(io_error(done.error(), "cannot save " + join_path(dir, name)));
      taken = std::move(*done);
    }
    folders.keep();
    return SavedFile{text::utf8_lossy(join_path(dir, taken)), sink->written()};
  }
};

}  // namespace

// The body sink of one link transfer. It runs on the transfer's own writing
// thread (a hung disk stalls only this download, which the stall watch ends)
// and is shared with it, so a write still under way after the watch gave up
// finds it alive. It holds the first kHeldBytes in memory; only a longer body
// opens the temporary file, so a short error answer never reaches the disk.
struct detail::LinkSink {
  std::string dir;
  std::string held;
  std::unique_ptr<PendingFile> file;
  std::optional<core::AppError> failure;
  std::atomic<std::uint64_t> received{0};

  std::expected<void, std::string> take(std::string_view chunk) {
    received += chunk.size();
    if (!file && held.size() + chunk.size() <= kHeldBytes) {
      held.append(chunk);
      return {};
    }
    if (!file) {
      auto created = PendingFile::create(dir);
      if (!created) return refuse(std::move(created.error()));
      file = std::move(*created);
      if (auto wrote = file->write(held, dir); !wrote) return refuse(std::move(wrote.error()));
    }
    if (auto wrote = file->write(chunk, dir); !wrote) return refuse(std::move(wrote.error()));
    return {};
  }

  std::unexpected<std::string> refuse(core::AppError error) {
    std::string text = error.to_string();
    failure.emplace(std::move(error));
    return std::unexpected(std::move(text));
  }
};

namespace {

// Sends the request and waits for its end, cancelling it when the byte count
// stands still for the stall limit.
core::Result<http::Response> fetch_watched(const http::Client& client, http::Request request,
                                           const std::atomic<std::uint64_t>& received, const TransferBound& bound) {
  api::StallWatch watch({bound.tick, bound.stall_limit, bound.stall_limit}, UINT64_MAX);
  http::InFlight transfer = client.start(std::move(request));
  while (!transfer.wait_for(bound.tick)) {
    if (watch.tick(received.load())) {
      transfer.cancel();
      (void)transfer.wait();
      return core::fail(core::AppError::http(http::Error{
          http::ErrorKind::Timeout,
          fmt::format("download stalled: nothing received for {}s after {} bytes",
                      std::chrono::duration_cast<std::chrono::seconds>(bound.stall_limit).count(), received.load())}));
    }
  }
  auto answer = transfer.wait();
  if (!answer) return core::fail(core::AppError::http(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace

std::string safe_download_name(std::string_view name) { return fs::safe_component(name, "download"); }

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return fmt::format("{}{}", dir, name);
  return fmt::format("{}/{}", dir, name);
}

nlohmann::ordered_json saved_file_json(const SavedFile& file) {
  return {{"bytes", file.bytes}, {"saved_path", file.saved_path}};
}

core::Result<SavedFile> write_file_in(const std::string& dir, const std::string& name, std::string_view bytes,
                                      OnClash on_clash) {
  auto file = PendingFile::create(dir);
  if (!file) return core::fail(std::move(file.error()));
  if (auto wrote = (*file)->write(bytes, dir); !wrote) return core::fail(std::move(wrote.error()));
  return (*file)->commit(dir, name, on_clash);
}

core::Result<SavedFile> download_to_file(const http::Client& client, const std::string& url, const std::string& dir,
                                         const std::string& name, const TransferBound& bound) {
  auto arrived = fetch_link(client, url, dir, bound);
  if (!arrived) return core::fail(std::move(arrived.error()));
  return arrived->commit(name);
}

core::Result<SavedFile> ArrivedFile::commit(const std::string& name) {
  if (!sink_->file) return write_file_in(sink_->dir, name, sink_->held, OnClash::PickFreeName);
  return sink_->file->commit(sink_->dir, name, OnClash::PickFreeName);
}

core::Result<ArrivedFile> fetch_link(const http::Client& client, const std::string& url, const std::string& dir,
                                     const TransferBound& bound) {
  if (auto allowed = http::check_transfer_url(url); !allowed) return core::fail(core::AppError::http(allowed.error()));
  auto sink = std::make_shared<detail::LinkSink>();
  sink->dir = dir;
  http::Request request("GET", url);
  request.sink = [sink](std::string_view chunk) { return sink->take(chunk); };

  auto answer = fetch_watched(client, std::move(request), sink->received, bound);
  // Whatever happened, the transfer thread is done with the sink now.
  if (!answer) return core::fail(std::move(answer.error()));
  if (sink->failure) return core::fail(std::move(*sink->failure));
  if (!answer->is_success()) {
    answer->body = std::move(sink->held);
    answer->body_error.reset();
    return core::fail(api::backend_error(*answer));
  }
  if (answer->body_error) return core::fail(core::AppError::http(std::move(*answer->body_error)));
  return ArrivedFile(std::move(sink));
}

}  // namespace fennick::data
