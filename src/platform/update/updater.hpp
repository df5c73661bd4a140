// The program's own updater: reads the update manifest, offers a newer
// release for this platform, and installs it by streaming the package into a
// temporary file beside the program, checking its minisign signature, and
// renaming it over the program's file. It never asks for more rights than the
// program has: a folder it cannot write is an error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http/client.hpp"
#include "platform/update/manifest.hpp"

namespace fennick::update {

struct UpdaterSettings {
  std::string endpoint;         // the manifest's URL; empty: this build offers no update
  std::string pubkey;           // Base64 of the minisign key file; empty: no update
  std::string current_version;  // the running release
  std::filesystem::path program;  // the file an update replaces
  std::string target = platform_target();
  std::chrono::milliseconds manifest_timeout{std::chrono::seconds(30)};
  // Bounds the whole download.
  std::chrono::milliseconds download_timeout{std::chrono::hours(1)};
  // A download that receives nothing for this long ends, as every other
  // transfer's stall watch ends it: a peer or disk that hangs is not waited
  // on for the hour.
  std::chrono::milliseconds stall_limit{std::chrono::seconds(60)};
  std::chrono::milliseconds stall_tick{std::chrono::seconds(1)};
};

// The settings of the running program: the build's endpoint and key, unless
// FENNICK_UPDATER_ENDPOINT names a loopback host (a stand-in on this
// machine), in which case it and FENNICK_UPDATER_PUBKEY replace them. An
// override to any other host is refused with a warning, so the environment
// can never send the updater to another server or trust another key for one.
UpdaterSettings program_settings(std::string build_endpoint, std::string build_pubkey, std::string current_version);

// What the check found; `rid` names it for the install.
struct Update {
  std::uint64_t rid = 0;
  std::string current_version;
  std::string version;
  std::string date;
  std::string body;  // the release notes
  nlohmann::json raw;
  std::string url;
  std::string signature;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started: none when the server gave no length
  std::uint64_t chunk_length = 0;               // Progress
};
// Called on the download's own writing thread, never after install returns
// unless the download stalled and was given up while a write hung.
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// https, or plain http only for a loopback host (the stand-in), as for the
// service's own base; anything else is refused before any request. A package
// may be plain http only when its manifest was (`loopback_http` false: the
// manifest came over https, so its package must too).
std::expected<void, std::string> check_update_url(std::string_view what, std::string_view url,
                                                  bool loopback_http = true);

// The running program's file, links resolved.
std::expected<std::filesystem::path, std::string> running_program();

class Updater {
 public:
  Updater(http::Client client, UpdaterSettings settings) : client_(std::move(client)), settings_(std::move(settings)) {}

  bool configured() const { return !settings_.endpoint.empty() && !settings_.pubkey.empty(); }
  // None when this build has no update settings or the running release is
  // not older than the manifest's; the update found is kept for install().
  std::expected<std::optional<Update>, std::string> check();
  // Downloads, verifies and installs the update the check kept under `rid`.
  std::expected<void, std::string> download_and_install(std::uint64_t rid, const DownloadProgress& progress);

  // The steps, for tests: the manifest alone, and an install of a known update.
  std::expected<std::optional<Update>, std::string> fetch_update() const;
  std::expected<void, std::string> install(const Update& update, const DownloadProgress& progress) const;

 private:
  struct DownloadState;
  // Sends the package's request, ending it once `received` stands still for
  // the stall limit.
  std::expected<http::Response, http::Error> fetch_watched(http::Request request,
                                                           const std::atomic<std::uint64_t>& received) const;

  http::Client client_;
  UpdaterSettings settings_;
  std::mutex mutex_;
  std::map<std::uint64_t, Update> found_;
  std::uint64_t next_rid_ = 1;
  std::atomic<bool> installing_{false};
};

}  // namespace fennick::update
