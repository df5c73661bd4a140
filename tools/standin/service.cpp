#include "standin/service.hpp"

#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/ingest_routes.hpp"
#include "standin/signin_routes.hpp"
#include "standin/site_pages.hpp"

namespace fennick::standin {

void install_service(Server& server) {
  server.route("GET", "/health", [](const Request&) { return Response::json(200, {{"ok", true}}); });
  install_auth_routes(server);
  install_signin_routes(server);
  install_events_area(server);
  install_ingest_routes(server);
  install_site_pages(server);
}

}  // namespace fennick::standin
