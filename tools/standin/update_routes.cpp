/*
 * Keeps one published release per server and answers two GET routes from it: the manifest and the
 * package bytes. publish_update replaces the whole release under the mutex, so a manifest is built
 * from one release and not a mixture.
 */
#include "standin/update_routes.hpp"

#include <mutex>
#include <optional>

namespace fennick::standin {
namespace {

constexpr const char* kPackagePath = "/desktop/packages/fennick-update";

struct UpdateArea {
  std::mutex mutex;
  std::optional<UpdateRelease> release;
};

}  // namespace

void publish_update(Server& server, UpdateRelease release) {
  auto& area = server.state<UpdateArea>();
  std::lock_guard lock(area.mutex);
  area.release = std::move(release);
}

void install_update_routes(Server& server) {
  server.route("GET", kUpdateManifestPath, [&server](const Request&) {
    auto& area = server.state<UpdateArea>();
    std::lock_guard lock(area.mutex);
    if (!area.release) return Response::empty(204);
    const auto& r = *area.release;
    // A release with its own url is announced with that address; otherwise the manifest points at
    // the package route below.
    std::string url = r.url.empty() ? server.base_url() + kPackagePath : r.url;
    // The target is the key, so the manifest lists one platform.
    nlohmann::json platforms = {{r.target, {{"url", url}, {"signature", r.signature}}}};
    return Response::json(200, {{"version", r.version}, {"notes", r.notes}, {"pub_date", r.pub_date},
                                {"platforms", platforms}});
  });
  server.route("GET", kPackagePath, [&server](const Request&) {
    auto& area = server.state<UpdateArea>();
    std::lock_guard lock(area.mutex);
    if (!area.release) return Response::empty(404);
    Response answer = Response::text(200, area.release->package);
    answer.content_type = "application/octet-stream";
    return answer;
  });
}

}  // namespace fennick::standin
