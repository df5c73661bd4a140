#include "standin/service.hpp"

namespace fennick::standin {

void install_service(Server& server) {
  server.route("GET", "/health", [](const Request&) { return Response::json(200, {{"ok", true}}); });
}

}  // namespace fennick::standin
