// The stand-in's account services: public settings, plans, packages,
// activity, managed pages, plugin tokens, camera sessions and certificate,
// download allowances and links, RAW originals, statistics and zip exports.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace fennick::standin {

struct PluginToken {
  std::int64_t id = 0;
  std::string owner;  // the photographer acted for
  std::string label;
  std::string token;
  std::string created_at;
  bool revoked = false;
};

struct ZipJob {
  std::int64_t id = 0;
  std::string event_id;
  std::vector<std::int64_t> media_ids;
  int polls = 0;  // ready from the second status read on
};

// Kept by the server (server.state<AccountState>()); every access under `mutex`.
class AccountState {
 public:
  std::mutex mutex;
  nlohmann::json settings = nlohmann::json::object();  // the answer of GET /system/settings
  std::vector<PluginToken> plugin_tokens;
  std::map<std::string, nlohmann::json> camera_sessions;  // by session id
  std::string root_cert;
  // Allowance requests granted before the service answers 429; none: no limit.
  std::optional<int> downloads_left;
  std::map<std::int64_t, int> downloads;  // allowance requests per media id
  std::map<std::int64_t, ZipJob> zip_jobs;
  bool whole_gallery_exported = false;  // a whole gallery once a day
  // Bodies served under /files/{name}, streamed from disk as they are sent.
  std::map<std::string, std::shared_ptr<const BodyFile>> files;

  std::int64_t next_id() { return ++serial_; }

 private:
  std::int64_t serial_ = 5000;
};

// The link under which `file` is served: base_url + "/files/" + name.
std::string serve_file(Server& server, const std::string& name, std::shared_ptr<const BodyFile> file);

// The bytes the stand-in stores for a medium: `size` bytes that depend on its id.
std::string medium_bytes(std::int64_t media_id, std::uint64_t size);

void install_account_routes(Server& server);

}  // namespace fennick::standin
