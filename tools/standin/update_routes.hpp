// The stand-in's update host: "/desktop/latest.json" answers the manifest of
// the release published on it (204 while there is none), and the package is
// served beside it. The signature is made by whoever publishes.
#pragma once

#include <string>

#include "standin/server.hpp"

namespace fennick::standin {

inline constexpr const char* kUpdateManifestPath = "/desktop/latest.json";

struct UpdateRelease {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string target;     // the platform entry, e.g. "linux-x86_64"
  std::string package;    // the bytes served
  std::string signature;  // Base64 of the minisign signature file
  std::string url;        // empty: the stand-in's own package URL
};

// Published releases are answered from then on; the latest one wins.
void publish_update(Server& server, UpdateRelease release);
void install_update_routes(Server& server);

}  // namespace fennick::standin
