// Two programs on one data folder: the second has the first show its window
// and ends without opening the catalog, so the first's running jobs stay as
// they are (a second copy used to recover them to pending and send them again).
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "catalog/catalog.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "shell/run.hpp"
#include "platform/host/host.hpp"
#include "shell/program_env.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace fennick::lib {
namespace {

using namespace std::chrono_literals;

std::string program_path() {
  const char* build = std::getenv("FENNICK_BUILD_DIR");
  return std::string(build ? build : ".") + "/fennick-desktop";
}

// Starts the program and waits for its end; a copy still running after the
// bound (one that opened the folder for itself) is ended and counts as a failure.
int run_second_copy(std::chrono::seconds bound) {
  std::string path = program_path();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(20ms);
  }
  return status;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_tests::start_program_env(server, home);
    // GLib keeps the folder it read first in this process (an earlier test's):
    // the second copy is pointed at the same one.
    data_home = g_get_user_data_dir();
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  }
  void TearDown() override { server.stop(); }

  testkit::TempDir home{"fennick-instance"};
  std::filesystem::path data_home;
  standin::Server server;
};

TEST_F(SingleInstanceTest, ASecondStartShowsTheFirstWindowAndLeavesTheCatalogAlone) {
  std::atomic<int> presented{0};
  std::atomic<int> second_status{-3};
  std::thread second;
  host::Host* first = nullptr;

  RunOptions options;
  options.after_present = [&] { ++presented; };
  options.after_setup = [&](host::Host& host, Dispatcher& dispatcher) {
    first = &host;
    catalog::Catalog& catalog = *dispatcher.state()->catalog;
    // A job this copy is sending, as far as the catalog can tell.
    ASSERT_TRUE(catalog.enqueue_upload({.abs_path = "/shoot/a.jpg", .filename = "a.jpg", .ext = "jpg",
                                        .size_bytes = 10, .event_id = "ev", .event_name = "Shoot",
                                        .batch_id = "b"}));
    ASSERT_TRUE(catalog.execute_for_tests("UPDATE upload_jobs SET state = 'uploading', media_id = 7"));
    second = std::thread([&] {
      second_status = run_second_copy(60s);
      g_idle_add([](gpointer data) -> gboolean {
        static_cast<host::Host*>(data)->quit();
        return G_SOURCE_REMOVE;
      }, first);
    });
  };
  run(options);
  if (second.joinable()) second.join();

  const int status = second_status.load();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(presented.load(), 1);
  auto reopened = catalog::open_catalog(data_home / "com.fennickapp.desktop" / "catalog.sqlite");
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  auto jobs = (*reopened)->list_jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ(jobs->front().state, "uploading");
}

}  // namespace
}  // namespace fennick::lib
