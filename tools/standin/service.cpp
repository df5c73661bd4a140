/*
 * Gathers the route installers of the separate areas into one call that equips a Server, and adds
 * a small health check that answers 200 with ok set to true. Each installer registers its own
 * handlers on the same Server.
 */
#include "standin/service.hpp"

#include "standin/account_routes.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/ingest_routes.hpp"
#include "standin/signin_routes.hpp"
#include "standin/site_pages.hpp"
#include "standin/update_routes.hpp"
#include "standin/upload_routes.hpp"

namespace fennick::standin {

void install_service(Server& server) {
  server.route("GET", "/health", [](const Request&) { return Response::json(200, {{"ok", true}}); });
  install_auth_routes(server);
  install_signin_routes(server);
  install_events_area(server);
  install_ingest_routes(server);
  install_site_pages(server);
  install_account_routes(server);
  install_upload_routes(server);
  install_update_routes(server);
}

}  // namespace fennick::standin
