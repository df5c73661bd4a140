// The upload engine as a child process (fennick-upload-driver), for tests
// that kill it at a chosen instant and start it again on the same catalog.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fennick::upload::testing {

inline std::string driver_path() {
  const char* build = std::getenv("FENNICK_BUILD_DIR");
  return std::string(build ? build : ".") + "/fennick-upload-driver";
}

// Starts the driver with these arguments after its path; 0 when it could not start.
inline pid_t spawn_driver(std::vector<std::string> args) {
  args.insert(args.begin(), driver_path());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

// The child's wait status once it has ended.
inline int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The wait status, or none when the child is still running at the deadline
// (it is then killed, so a hung engine fails the test instead of hanging it).
inline std::optional<int> wait_exit_within(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      wait_exit(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

}  // namespace fennick::upload::testing
