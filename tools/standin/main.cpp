// fennick-standin: the stand-in service as a program, for the demo and
// benchmarks. It starts with the demo world and prints where it listens, the
// site base, the Google sign-in page and the demo account.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "standin/auth_routes.hpp"
#include "standin/demo.hpp"
#include "standin/demo_world.hpp"
#include "standin/google_page.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "standin/site_pages.hpp"

namespace {

// "fennick-standin {what} {base URL}{path}": scripts read the address after the label.
void print_address(const char* what, const fennick::standin::Server& server, std::string_view path) {
  std::printf("fennick-standin %s %s%.*s\n", what, server.base_url().c_str(), static_cast<int>(path.size()), path.data());
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  // --empty: no demo world, for measurements that want the bare service.
  bool demo_world = true;
  const char* sessions = nullptr;
  const char* world = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--empty") == 0) demo_world = false;
    // --sessions FILE: refresh tokens outlive this run (the demo keeps its session).
    if (std::strcmp(argv[i], "--sessions") == 0 && i + 1 < argc) sessions = argv[++i];
    // --world FILE: the demo's events and uploads outlive this run, beside the sessions.
    if (std::strcmp(argv[i], "--world") == 0 && i + 1 < argc) world = argv[++i];
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  fennick::standin::Server server;
  fennick::standin::install_service(server);
  if (sessions && !server.state<fennick::standin::AuthState>().keep_refresh_tokens(sessions)) {
    std::fprintf(stderr, "fennick-standin: %s is not a sessions file; starting without it\n", sessions);
  }
  server.start(port);
  if (demo_world) fennick::standin::install_demo(server);
  if (demo_world && world && !fennick::standin::keep_demo_world(server, world)) {
    std::fprintf(stderr, "fennick-standin: %s is not a world file; the demo starts afresh and is not kept\n", world);
  }
  const auto& demo = fennick::standin::kDemoPhotographer;
  print_address("site base", server, fennick::standin::kSitePrefix);
  if (demo_world) {
    print_address("google sign-in page", server, fennick::standin::kGoogleAuthorizePath);
    std::printf("fennick-standin demo account %.*s %.*s\n", static_cast<int>(demo.email.size()), demo.email.data(),
                static_cast<int>(demo.password.size()), demo.password.data());
  }
  // Last: whoever waits for this line finds the others already written.
  std::printf("fennick-standin listening on %s\n", server.base_url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
