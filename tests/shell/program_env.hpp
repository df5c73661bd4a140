// The whole program's surroundings in a test: the stand-in service on
// loopback and data and cache folders of the test's own.
#pragma once

#include <cstdlib>

#include "standin/server.hpp"
#include "standin/service.hpp"
#include "support/temp_dir.hpp"

namespace fennick::lib::shell_tests {

// Points the program at the stand-in and at folders in `home`.
inline void start_program_env(standin::Server& server, const testkit::TempDir& home) {
  standin::install_service(server);
  server.start();
  ::setenv("FENNICK_API_BASE", server.base_url().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

}  // namespace fennick::lib::shell_tests
