/*
 * Finds a newer release, downloads its package and puts it in place of the program's file. check()
 * stores what fetch_update() finds under an id, and download_and_install() looks that id up and
 * lets one install run at a time. install() repeats the URL and key checks, ties the signed
 * version to the offered one, and streams the package through the verifier into a temporary file
 * in the program's folder. That file takes the program's name only after the signature over all
 * its bytes has matched. The mutex guards the found updates, and an atomic flag guards the
 * install.
 */
#include "platform/update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/fs/file.hpp"
#include "platform/fs/temp_sink.hpp"
#include "platform/http/url.hpp"
#include "platform/log/log.hpp"
#include "platform/update/minisign.hpp"

namespace fennick::update {
namespace {

// Linux appends this to the target of /proc/self/exe once the running file has been unlinked or
// replaced.
constexpr std::string_view kDeleted = " (deleted)";

bool is_loopback_http(std::string_view url) {
  auto parts = http::parse_url(url);
  return parts && parts->scheme == "http" && http::is_loopback_host(parts->host);
}

// The whole value must be a number: an empty one, "12 " or one too large is skipped and the search
// goes on. No result means the size is unknown, which the Started event passes on as such.
std::optional<std::uint64_t> content_length(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (!http::iequals(name, "content-length")) continue;
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size()) return length;
  }
  return std::nullopt;
}

// A folder the program cannot write is one the system installed it into:
// the update belongs to the system's package manager, never to a raised
// privilege of ours.
std::string folder_refusal(const std::filesystem::path& folder, const fs::Error& error) {
  if (error.code == EACCES || error.code == EPERM || error.code == EROFS) {
    return "cannot update: the program's folder " + folder.string() +
           " is not writable; a copy installed by the system is updated with the system's package manager";
  }
  return "cannot update: the program's folder " + folder.string() + ": " + error.text;
}

struct Target {
  fs::Folder folder;
  std::string name;
  mode_t mode = 0;
};

// stat follows symbolic links, so a link to a regular file passes, but the folder and name are
// those of the path as given.
std::expected<Target, std::string> open_target(const std::filesystem::path& program) {
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected("cannot update: the program's file " + program.string() + " is missing");
  }
  auto folder = fs::Folder::open(program.parent_path());
  if (!folder) return std::unexpected(folder_refusal(program.parent_path(), folder.error()));
  // The mask drops the file type and keeps the permission, set-id and sticky bits, which install()
  // puts on the new file.
  return Target{std::move(*folder), program.filename().string(), info.st_mode & 07777};
}

// The manifest is not signed, the trusted comment is: a package names its own
// version there, so a manifest cannot pass an older signed package (one with a
// known fault) off as a newer release.
std::expected<void, std::string> check_signed_version(const Signature& signature, std::string_view offered,
                                                      std::string_view running) {
  auto named = trusted_field(signature.trusted_comment, "version");
  if (!named) {
    return std::unexpected(
        std::string("the update's signature names no version (its trusted comment has no \"version:\")"));
  }
  auto signed_version = parse_semver(*named);
  if (!signed_version) return std::unexpected("the update's signature names an " + signed_version.error());
  auto manifest_version = parse_semver(offered);
  if (!manifest_version) return std::unexpected("the update server offers an " + manifest_version.error());
  // compare() ignores build text, so a package signed as "1.2.0+a" matches an offer of "1.2.0+b".
  if (compare(*signed_version, *manifest_version) != 0) {
    return std::unexpected(fmt::format("the update's package is signed as version {}, but the server offers {}",
                                       signed_version->text, manifest_version->text));
  }
  auto current = parse_semver(running);
  if (!current) return std::unexpected("the program's own " + current.error());
  // Measured against the signed version, not just the manifest's, and an equal version is refused
  // too, so this path neither reinstalls nor downgrades.
  if (compare(*signed_version, *current) <= 0) {
    return std::unexpected(fmt::format("the update's package is version {}, not newer than this program's {}",
                                       signed_version->text, current->text));
  }
  return {};
}

}  // namespace

// The built-in values stand unless the environment names a loopback endpoint. The key variable is
// read only after that endpoint is accepted, so setting the key alone changes nothing. When the
// program's file cannot be found, settings.program keeps its default and the rest is still filled
// in.
UpdaterSettings program_settings(std::string build_endpoint, std::string build_pubkey, std::string current_version) {
  UpdaterSettings settings;
  settings.endpoint = std::move(build_endpoint);
  settings.pubkey = std::move(build_pubkey);
  settings.current_version = std::move(current_version);
  if (auto program = running_program()) settings.program = *program;
  const char* endpoint = std::getenv("FENNICK_UPDATER_ENDPOINT");
  if (endpoint && *endpoint) {
    auto parts = http::parse_url(endpoint);
    if (parts && (parts->scheme == "http" || parts->scheme == "https") && http::is_loopback_host(parts->host)) {
      settings.endpoint = endpoint;
      const char* pubkey = std::getenv("FENNICK_UPDATER_PUBKEY");
      if (pubkey && *pubkey) settings.pubkey = pubkey;
    } else {
      // The URL is redacted because it may carry credentials that do not belong in a log.
      FNK_WARN(log::kHost, "FENNICK_UPDATER_ENDPOINT {} is ignored: only a loopback host may replace the built-in one",
               http::redact_url(endpoint));
    }
  }
  return settings;
}

// https passes for any host. Plain http needs two things at once: the caller's permission through
// loopback_http and a loopback host in this very URL.
std::expected<void, std::string> check_update_url(std::string_view what, std::string_view url, bool loopback_http) {
  auto parts = http::parse_url(url);
  if (!parts) return std::unexpected("the update's " + std::string(what) + " URL is invalid: " + parts.error());
  if (parts->scheme == "https" || (loopback_http && is_loopback_http(url))) return {};
  return std::unexpected("the update's " + std::string(what) + " URL " + http::redact_url(url) +
                         " is refused: updates are fetched over https only");
}

// Once an update has been renamed over the running file, the link ends in " (deleted)". That path
// no longer names the program, so it is an error rather than a result.
std::expected<std::filesystem::path, std::string> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the program's file cannot be found: " + ec.message());
  if (path.string().ends_with(kDeleted)) {
    return std::unexpected(std::string("the program's file was replaced while the program runs"));
  }
  return path;
}

// An empty result means there is nothing to offer: no configuration, a 204 answer, or a version
// that is not newer. Everything that keeps the question from being answered is an error. The
// settings are checked before the request, so a bad key or version costs no network traffic.
std::expected<std::optional<Update>, std::string> Updater::fetch_update() const {
  if (!configured()) return std::nullopt;
  if (auto ok = check_update_url("manifest", settings_.endpoint); !ok) return std::unexpected(ok.error());
  // Parsed only to report a bad key early; install() decodes it again for use.
  if (auto key = public_key_from_base64(settings_.pubkey); !key) return std::unexpected(key.error());
  auto current = parse_semver(settings_.current_version);
  if (!current) return std::unexpected("the program's own " + current.error());

  http::Request request("GET", settings_.endpoint);
  request.header("Accept", "application/json");
  request.timeout = settings_.manifest_timeout;
  auto response = client_.send(std::move(request));
  if (!response) return std::unexpected("the update check failed: " + response.error().message);
  if (response->status == 204) return std::nullopt;  // the server's way to say "current"
  if (!response->is_success()) {
    return std::unexpected("the update server answered " + std::to_string(response->status));
  }
  auto body = response->take_body();
  if (!body) return std::unexpected("the update check failed: " + body.error().message);
  auto manifest = parse_manifest(*body, settings_.target);
  if (!manifest) return std::unexpected(manifest.error());
  // Comes before the package URL and signature are judged, so their faults are not reported to a
  // program that is already current. parse_manifest has by then insisted on both being present.
  if (compare(manifest->version, *current) <= 0) return std::nullopt;
  // A package may come over loopback http only when the manifest's endpoint does so too; an https
  // manifest cannot point to an http package.
  if (auto ok = check_update_url("package", manifest->url, is_loopback_http(settings_.endpoint)); !ok) {
    return std::unexpected(ok.error());
  }
  // Checks the form alone. Whether the key matches and which version is signed is settled in
  // install().
  if (auto sig = signature_from_base64(manifest->signature); !sig) return std::unexpected(sig.error());
  return Update{0, settings_.current_version, manifest->version.text, manifest->pub_date, manifest->notes,
                std::move(manifest->raw), manifest->url, manifest->signature};
}

// The lock is taken after the network request, so a slow server does not block a lookup in
// download_and_install(). Each find gets a new id, so two checks that find the same version give
// two ids. Errors and empty results pass through and use up no id.
std::expected<std::optional<Update>, std::string> Updater::check() {
  auto found = fetch_update();
  if (!found || !*found) return found;
  std::lock_guard lock(mutex_);
  (*found)->rid = next_rid_++;
  found_[(*found)->rid] = **found;
  return found;
}

std::expected<void, std::string> Updater::download_and_install(std::uint64_t rid, const DownloadProgress& progress) {
  // Copied under the lock, so the long download runs without it and a check() at the same time
  // cannot change the update being installed.
  std::optional<Update> update;
  {
    std::lock_guard lock(mutex_);
    if (auto it = found_.find(rid); it != found_.end()) update = it->second;
  }
  if (!update) return std::unexpected(std::string("no update is known by that id; check again"));
  // exchange() reads and sets the flag in one step, so of two simultaneous callers just one sees
  // false; the other is refused at once instead of waiting.
  if (installing_.exchange(true)) return std::unexpected(std::string("an update is already being installed"));
  auto done = install(*update, progress);
  installing_ = false;
  return done;
}

// What the package's download writes into, owned by the download: a write
// that hangs may outlast install() once the stall watch gave it up.
struct Updater::DownloadState {
  DownloadState(StreamVerifier v, fs::TempSink t, DownloadProgress p)
      : verifier(std::move(v)), temp(std::move(t)), progress(std::move(p)) {}

  std::expected<void, std::string> take(std::string_view chunk) {
    if (!accepted) return {};  // an error page: neither kept nor counted
    // The verifier gets the same chunks in the same order as the file, so its verdict covers the
    // file's content. The count grows only after the write, so a hanging write looks like silence
    // to fetch_watched().
    if (auto put = verifier.update(chunk); !put) return put;
    if (auto put = temp.write(chunk); !put) return std::unexpected(put.error().text);
    received += chunk.size();
    if (progress) progress({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
    return {};
  }

  StreamVerifier verifier;
  fs::TempSink temp;
  DownloadProgress progress;
  bool accepted = false;  // set before the first chunk, on the same thread's way
  // Atomic because fetch_watched() reads it while the transfer may still be adding to it.
  std::atomic<std::uint64_t> received{0};
};

// Gives up a transfer by lack of progress, not by total time. With a tick of 1s and a limit of 3s,
// three ticks in a row without a new byte end it, and a byte in between sets the count back to
// zero. The wait before the first byte counts as well. Progress is seen only at ticks, so the real
// silence can last up to about one tick longer than the limit.
std::expected<http::Response, http::Error> Updater::fetch_watched(http::Request request,
                                                                  const std::atomic<std::uint64_t>& received) const {
  http::InFlight transfer = client_.start(std::move(request));
  std::uint64_t seen = 0;
  std::chrono::milliseconds still{0};
  while (!transfer.wait_for(settings_.stall_tick)) {
    const std::uint64_t now = received.load();
    still = now == seen ? still + settings_.stall_tick : std::chrono::milliseconds{0};
    seen = now;
    if (still < settings_.stall_limit) continue;
    // The cancelled transfer's own result is dropped, so the caller sees the stall as the cause
    // and not the cancellation.
    transfer.cancel();
    (void)transfer.wait();
    return std::unexpected(http::Error{
        http::ErrorKind::Timeout,
        fmt::format("stalled: nothing received for {}s after {} bytes",
                    std::chrono::duration_cast<std::chrono::seconds>(still).count(), now),
        {}});
  }
  return transfer.wait();
}

std::expected<void, std::string> Updater::install(const Update& update, const DownloadProgress& progress) const {
  if (!configured()) return std::unexpected(std::string("this build has no update settings"));
  // Checked again at install time, because the update was stored earlier and this is the last
  // point before its URL is used.
  if (auto ok = check_update_url("package", update.url, is_loopback_http(settings_.endpoint)); !ok) {
    return std::unexpected(ok.error());
  }
  auto key = public_key_from_base64(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = signature_from_base64(update.signature);
  if (!signature) return std::unexpected(signature.error());
  // The key id, the trusted comment and the version it names are checked
  // before a byte is fetched.
  auto verifier = StreamVerifier::start(*key, *signature);
  if (!verifier) return std::unexpected(verifier.error());
  if (auto version = check_signed_version(*signature, update.version, settings_.current_version); !version) {
    return version;
  }
  if (settings_.program.empty()) return std::unexpected(std::string("cannot update: the program's file is unknown"));
  auto target = open_target(settings_.program);
  if (!target) return std::unexpected(target.error());
  // The temporary file sits beside the program, so the final rename is
  // atomic; a folder we cannot write fails here, before the download.
  auto temp = fs::TempSink::create(target->folder, "update");
  if (!temp) return std::unexpected(folder_refusal(target->folder.path(), temp.error()));

  auto state = std::make_shared<DownloadState>(std::move(*verifier), std::move(*temp), progress);
  http::Request request("GET", update.url);
  request.timeout = settings_.download_timeout;
  // Decides from the status whether take() keeps the body. For an error status no Started event is
  // sent, and received stays at zero, so a slow error page also runs into the stall limit.
  request.on_headers = [state](std::uint16_t status, const auto& headers) {
    state->accepted = status >= 200 && status <= 299;
    if (state->accepted && state->progress) {
      state->progress({DownloadEvent::Kind::Started, content_length(headers), 0});
    }
  };
  // Holds the shared state by value, as on_headers does, so a late write does not touch locals of
  // an install() that has returned.
  request.sink = [state](std::string_view chunk) { return state->take(chunk); };
  auto response = fetch_watched(std::move(request), state->received);
  if (!response) return std::unexpected("the update's download failed: " + response.error().message);
  if (!response->is_success()) {
    return std::unexpected("the update server answered " + std::to_string(response->status) + " for the package");
  }
  // A body can break off after a good status, so this is checked apart from the status; otherwise
  // a cut-off download would be reported as a signature mismatch.
  if (response->body_error) return std::unexpected("the update's download failed: " + response->body_error->message);
  // Finished marks the end of the download, not of the install: verifying and placing the file can
  // still fail after it.
  if (progress) progress({DownloadEvent::Kind::Finished, std::nullopt, 0});

  if (auto verified = state->verifier.finish(); !verified) return verified;
  // The mode is set before the rename, so the program's name does not lead to a file that still
  // lacks its execute permission.
  if (auto moded = state->temp.set_mode(target->mode); !moded) {
    return std::unexpected("cannot update: " + moded.error().text);
  }
  if (auto placed = state->temp.commit(target->name, fs::Replace::Yes); !placed) {
    return std::unexpected("cannot update: " + placed.error().text);
  }
  // The rename itself on disk: after a crash the folder names the new file.
  ::fsync(target->folder.fd());
  FNK_INFO(log::kHost, "update {} installed over {}", update.version, settings_.program.string());
  return {};
}

}  // namespace fennick::update
