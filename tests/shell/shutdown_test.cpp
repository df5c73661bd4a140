// The whole program against the stand-in, ended while an engine keeps
// emitting from its own thread and a command is still waiting on the service:
// it shuts down in order and nothing touches the window after it is gone (the
// sanitizers report any use after free).
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "shell/run.hpp"
#include "platform/host/host.hpp"
#include "shell/program_env.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

namespace fennick::lib {
namespace {

using namespace std::chrono_literals;

// Emits as an engine would, from its own thread, until told to stop: before,
// during and after the shutdown.
class EmitterThread {
 public:
  void start(core::EmitterPtr emitter) {
    thread_ = std::thread([this, emitter = std::move(emitter)] {
      for (int n = 0; !stop_; ++n) {
        emitter->emit("test://tick", {{"n", n}});
        ++emitted_;
        std::this_thread::yield();
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int emitted() const { return emitted_; }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> emitted_{0};
};

struct Case {
  const char* name;
  std::chrono::milliseconds task_wait;  // the shutdown's bound on running commands
  std::chrono::milliseconds service_delay;
};

class ShutdownTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    shell_tests::start_program_env(server, home);
  }
  void TearDown() override {
    server.release_stalled();
    server.stop();
  }

  testkit::TempDir home{"fennick-shutdown"};
  standin::Server server;
};

TEST_P(ShutdownTest, EndsCleanlyWithEventsFromAnotherThreadAndACommandInFlight) {
  const Case& c = GetParam();
  server.fault("POST", ".*", standin::Fault{.delay = c.service_delay, .times = 1});

  EmitterThread engine;
  auto answered = std::make_shared<std::promise<Answer>>();
  auto answer = answered->get_future();
  struct Quit {
    host::Host* host;
    standin::Server* server;
  } quit{nullptr, &server};

  RunOptions options;
  options.task_wait = c.task_wait;
  options.after_setup = [&](host::Host& host, Dispatcher& dispatcher) {
    engine.start(dispatcher.state()->emitter);
    // A command that waits on the service; the window closes meanwhile.
    dispatcher.invoke_handler(Invocation{"request_password_reset", Json{{"email", "ada@example.com"}}, "main",
                                         [answered](Answer a) { answered->set_value(std::move(a)); }});
    quit.host = &host;
    g_timeout_add(5, [](gpointer data) -> gboolean {
      auto* q = static_cast<Quit*>(data);
      if (q->server->requests().empty()) return G_SOURCE_CONTINUE;
      q->host->quit();
      return G_SOURCE_REMOVE;
    }, &quit);
  };
  run(options);

  // The command ends after the window, within the service's delay, and is
  // answered exactly once; events keep going to a window that is gone.
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  (void)answer.get();
  int before = engine.emitted();
  while (engine.emitted() < before + 100) std::this_thread::yield();
  engine.stop();
  EXPECT_GT(engine.emitted(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shutdown, ShutdownTest,
                         ::testing::Values(Case{"CommandEndsWithinTheWait", 5000ms, 300ms},
                                           Case{"CommandOutlivesTheWindow", 20ms, 1500ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fennick::lib
