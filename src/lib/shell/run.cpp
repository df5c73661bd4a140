/*
 * Installs logging first, because the start-up line is written through it.
 */
#include "lib/shell/run.hpp"

#include <cstdio>

#include "lib/startup.hpp"

namespace fennick::lib {

void run() {
  install_logging();
  write_startup_line();
  std::fprintf(stderr,
               "fennick-desktop: the core is built; the window arrives with the desktop host.\n");
}

}  // namespace fennick::lib
