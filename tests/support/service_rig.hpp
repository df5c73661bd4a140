// The stand-in service on loopback, a back-end client pointed at it with an
// in-memory credential store, and a signed-in user.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "api/api_client.hpp"
#include "platform/credentials/store.hpp"
#include "standin/auth_routes.hpp"
#include "standin/server.hpp"

namespace fennick::testkit {

// Stall limits short enough that a stalled transfer gives up within a test.
api::Timings short_stall_timings();

class ServiceRig {
 public:
  // Starts the stand-in with the whole service installed.
  ServiceRig();
  // The client goes first: its idle keep-alive connections would hold the
  // server's stop until they time out.
  ~ServiceRig();
  ServiceRig(const ServiceRig&) = delete;
  ServiceRig& operator=(const ServiceRig&) = delete;

  // A client of the stand-in; `client` is the rig's own one.
  std::shared_ptr<api::ApiClient> make_client(api::ApiOptions options = {});
  // Stores a fresh session of `user` in `into` (the rig's client by default)
  // and returns its access token.
  std::string sign_in(const standin::AuthUser& user, api::ApiClient* into = nullptr);
  standin::AuthState& auth() { return server.state<standin::AuthState>(); }

  standin::Server server;
  std::shared_ptr<credentials::MemoryStore> credentials = std::make_shared<credentials::MemoryStore>();
  std::shared_ptr<api::ApiClient> client;
};

}  // namespace fennick::testkit
