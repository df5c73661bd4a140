#include "support/service_rig.hpp"

#include <stdexcept>

#include "standin/service.hpp"

namespace fennick::testkit {

using namespace std::chrono_literals;

api::Timings short_stall_timings() {
  api::Timings timings;
  // The 200 ms limits span ten of these ticks.
  timings.stall_tick = 20ms;
  timings.stall_limit_sending = 200ms;
  timings.stall_limit_waiting = 200ms;
  return timings;
}

ServiceRig::ServiceRig() {
  standin::install_service(server);
  // The server starts first because make_client reads its base_url().
  server.start();
  api::ApiOptions options;
  options.timings = short_stall_timings();
  client = make_client(std::move(options));
}

ServiceRig::~ServiceRig() {
  client.reset();
  server.stop();
}

std::shared_ptr<api::ApiClient> ServiceRig::make_client(api::ApiOptions options) {
  options.base_url = server.base_url();
  // Clients made without their own store share the rig's, and so its saved session.
  if (!options.credentials) options.credentials = credentials;
  auto made = api::ApiClient::create(std::move(options));
  if (!made) throw std::runtime_error("no client for the stand-in: " + made.error().to_string());
  return std::move(*made);
}

std::string ServiceRig::sign_in(const standin::AuthUser& user, api::ApiClient* into) {
  auto access = auth().issue_access(user);
  (into ? *into : *client).store_session_tokens(access, auth().issue_refresh(user));
  return access;
}

}  // namespace fennick::testkit
