// The stand-in service in a child process for the bench programs, so its
// memory and CPU are not counted as ours: it reports its address, a token and
// the events it made, and serves until the parent goes away.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"

namespace fennick::bench {

struct Service {
  pid_t pid = 0;
  int keep_alive = -1;  // the child ends when this closes
  std::string base, token;
  std::vector<std::string> events;
};

// How the stand-in takes request bodies. Kept: as the shipped stand-in does,
// large ones written to disk. Discarded: every body above 16 KiB (all the API's
// JSON is smaller) only hashed as it arrives, so lengths and ETags are still
// checked but the disk and the stand-in's memory never limit a client's rate.
enum class Bodies { Kept, Discarded };

// `events` events of one account, so runs that must not see each other's
// media (duplicate checks grow with an event) each get their own.
inline Service start_service(int events = 1, Bodies bodies = Bodies::Kept) {
  int report[2], alive[2];
  if (pipe(report) != 0 || pipe(alive) != 0) std::exit(2);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(alive[1]);
    standin::Server server;
    if (bodies == Bodies::Discarded) {
      server.body_memory_limit = std::size_t{16} << 10;
      server.spool_large_bodies = false;
    }
    standin::install_service(server);
    server.start();
    standin::AuthUser user;
    std::string line = server.base_url() + " " +
                       server.state<standin::AuthState>().issue_access(user, std::chrono::hours(24));
    {
      auto& state = server.state<standin::EventsState>();
      std::lock_guard lock(state.mutex);
      for (int i = 0; i < events; ++i) line += " " + state.create_event(user.id, {{"name", "Bench " + std::to_string(i)}});
    }
    line += "\n";
    (void)!write(report[1], line.data(), line.size());
    char byte;
    while (read(alive[0], &byte, 1) > 0) {
    }
    server.stop();
    _exit(0);
  }
  close(report[1]);
  close(alive[0]);
  std::string line;
  char c;
  while (read(report[0], &c, 1) == 1 && c != '\n') line += c;
  close(report[0]);
  Service s{pid, alive[1], {}, {}, {}};
  std::istringstream words(line);
  words >> s.base >> s.token;
  for (std::string event; words >> event;) s.events.push_back(event);
  return s;
}

}  // namespace fennick::bench
