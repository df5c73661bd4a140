/*
 * Ignores one signal, then raises the soft descriptor limit, both for the whole process.
 */
#include "platform/runtime/process.hpp"

#include <sys/resource.h>

#include <csignal>

namespace fennick::runtime {

void set_process_defaults() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGIO, &ignore, nullptr);

  rlimit files{};
  // Equal limits, or a failed query, leave the limit as it is.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

}  // namespace fennick::runtime
