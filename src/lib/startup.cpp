/*
 * Sets up the log from the environment and announces the start in it.
 */
#include "lib/startup.hpp"

#include "oauth/google_client_id.hpp"
#include "platform/log/log.hpp"

namespace fennick::lib {

void install_logging() { log::install(log::options_from_env()); }

void write_startup_line() {
  // Tested first so that the client id is not looked up for a line the filter drops.
  if (!log::enabled(log::Level::Info, log::kLib)) return;
  bool configured = oauth::google_desktop_client_id().has_value();
  FNK_INFO(log::kLib, "fennick-desktop {} starting (google_desktop configured: {})",
           FENNICK_VERSION, configured);
}

}  // namespace fennick::lib
