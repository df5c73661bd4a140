// The credential store: the in-memory store, and the Secret Service store
// against a real gnome-keyring on a private D-Bus session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "platform/credentials/store.hpp"
#include "platform/log/log.hpp"

namespace fennick::credentials {
namespace {

// The same steps for every store: save, load, replace, delete, delete again.
void expect_round_trip(const std::function<std::unique_ptr<Store>()>& open) {
  // Each call of `open` must give a new handle on the same stored entry, or the load through a
  // second handle below would find nothing.
  auto store = open();
  // Removing first clears an entry left by an earlier run, so the next load starts from a known
  // empty store.
  ASSERT_TRUE(store->remove().has_value());
  // The result has two layers: the outer one says whether the store could be read, the inner one
  // whether an entry exists. An empty store is a successful read without a value.
  auto empty = store->load();
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_FALSE(empty->has_value());

  // Outer spaces and a non-ASCII character show that the value comes back unchanged, neither
  // trimmed nor re-encoded.
  ASSERT_TRUE(store->save(" refresh token ✓ ").has_value());
  auto loaded = open()->load();  // a fresh handle sees it too
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(*loaded, " refresh token ✓ ");

  ASSERT_TRUE(store->save("second").has_value());
  EXPECT_EQ(*store->load(), "second");

  ASSERT_TRUE(store->remove().has_value());
  EXPECT_FALSE(store->load()->has_value());
  EXPECT_TRUE(store->remove().has_value()) << "deleting a missing entry succeeds";
}

TEST(MemoryStore, RoundTrips) {
  auto shared = std::make_shared<MemoryStore>();
  expect_round_trip([&] {
    // The factory has to hand over a unique_ptr, but the content must outlive each handle. A View
    // therefore owns only a shared pointer and forwards to the one MemoryStore behind all handles.
    struct View : Store {
      std::shared_ptr<MemoryStore> s;
      std::expected<std::optional<std::string>, Error> load() override { return s->load(); }
      std::expected<void, Error> save(std::string_view v) override { return s->save(v); }
      std::expected<void, Error> remove() override { return s->remove(); }
    };
    auto view = std::make_unique<View>();
    view->s = shared;
    return view;
  });
}

TEST(MemoryStore, AFailingStoreFailsEveryCallAndKeepsWhatItHad) {
  MemoryStore store;
  ASSERT_TRUE(store.save("kept").has_value());
  store.set_failing(true);
  EXPECT_FALSE(store.load().has_value());
  EXPECT_FALSE(store.save("other").has_value());
  EXPECT_FALSE(store.remove().has_value());
  // peek still reads the content while load is refused, which is how the test sees that neither
  // the save nor the removal got through.
  EXPECT_EQ(store.peek(), "kept");
  // Refused calls are counted too: one save that worked and one that failed make 2, and the single
  // removal was refused.
  EXPECT_EQ(store.saves(), 2u);
  EXPECT_EQ(store.removals(), 1u);
}

// A keyring that does not answer (a prompt nobody sees, a bus that hangs)
// until the test lets it go.
class SilentStore : public Store {
 public:
  std::expected<std::optional<std::string>, Error> load() override {
    hang();
    return std::optional<std::string>();
  }
  std::expected<void, Error> save(std::string_view) override {
    hang();
    return {};
  }
  std::expected<void, Error> remove() override {
    hang();
    return {};
  }
  // The flag is set under the mutex, so a call cannot check it, miss the notification and then
  // sleep for good.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // Raised under the mutex so that await_calls notices the change, and atomic because the test
  // also reads it without the lock.
  std::atomic<int> calls{0};
  // Whether `count` calls have come within `limit`: a call runs on a thread
  // of its own, which need not have started when the caller gave up.
  bool await_calls(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // On timeout this returns the predicate's last value, so a test can use it both to wait for a
    // call and to show that no further one came.
    return cv_.wait_for(lock, limit, [&] { return calls.load() >= count; });
  }

 private:
  void hang() {
    std::unique_lock lock(mutex_);
    // Counted before blocking, so a call that never returns is still visible to the test.
    ++calls;
    // Waiting tests and blocked calls share one condition variable, so both places that signal it
    // must wake all waiters.
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

class BoundedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::install(log::Options{"warn", false, std::make_shared<spdlog::sinks::ostream_sink_mt>(lines)});
  }
  // The sink writes into `lines` by reference. TearDown runs before the fixture's members are
  // destroyed, so the logger lets go of the stream in time.
  void TearDown() override { log::reset_for_tests(); }
  std::ostringstream lines;
};

TEST_F(BoundedStoreTest, AStoreThatDoesNotAnswerIsGivenUpOnceWithOneWarning) {
  auto silent = std::make_shared<SilentStore>();
  auto store = bounded_store(silent, std::chrono::milliseconds(20));
  auto loaded = store->load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_NE(loaded.error().message.find("did not answer"), std::string::npos) << loaded.error().message;
  // From now on nothing waits and nothing more is logged.
  EXPECT_FALSE(store->save("secret").has_value());
  EXPECT_FALSE(store->remove().has_value());
  // The first load's thread may start late, so its call gets up to five seconds to show up. The
  // save and the remove then get 50 ms in which they must not reach the store.
  EXPECT_TRUE(silent->await_calls(1, std::chrono::seconds(5)));
  EXPECT_FALSE(silent->await_calls(2, std::chrono::milliseconds(50))) << "the store was asked again";
  EXPECT_EQ(silent->calls.load(), 1);
  const std::string log = lines.str();
  EXPECT_NE(log.find(" WARN fennick_desktop_lib::api: credential store unavailable"), std::string::npos) << log;
  // The first and last match are at the same position, so there is exactly one warning.
  EXPECT_EQ(log.find("WARN"), log.rfind("WARN")) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
  // Lets the thread still blocked in load finish.
  silent->release();
}

TEST_F(BoundedStoreTest, AnAnsweringStorePassesThroughAndAFailureIsKeptForTheRun) {
  auto memory = std::make_shared<MemoryStore>();
  // The limit is long so that a slow machine is not mistaken for a store that does not answer.
  auto store = bounded_store(memory, std::chrono::seconds(10));
  ASSERT_TRUE(store->save("kept").has_value());
  EXPECT_EQ(*store->load(), "kept");
  memory->set_failing(true);
  EXPECT_FALSE(store->remove().has_value());
  // The store itself works again from here, so the refusal that follows can come only from the
  // wrapper.
  memory->set_failing(false);
  EXPECT_FALSE(store->load().has_value()) << "a store that failed once is not asked again this run";
  EXPECT_EQ(memory->peek(), "kept");
}

// Set only for the child process below. It tells the keyring test which of its two roles it has.
constexpr const char* kInsideSession = "FENNICK_TEST_KEYRING_SESSION";

bool on_path(const char* program) {
  const std::string command = fmt::format("command -v {} >/dev/null 2>&1", program);
  return std::system(command.c_str()) == 0;
}

// Without a reachable Secret Service every call fails, so the session simply
// is not kept; nothing falls back to a file.
TEST(SecretServiceStore, WithoutASessionBusEveryCallFails) {
  if (std::getenv(kInsideSession)) GTEST_SKIP() << "runs outside the private session only";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved_bus = bus ? bus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fennick-test-bus", 1);
  auto store = secret_service_store("com.fennickapp.desktop.test", "nobody");
  auto loaded = store->load();
  auto saved = store->save("x");
  auto removed = store->remove();
  // Restored before the checks, since a failing ASSERT would leave the function early. A variable
  // that was unset is unset again, not left empty.
  if (bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  EXPECT_FALSE(loaded.has_value());
  EXPECT_FALSE(removed.has_value());
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(saved.error().message.empty());
}

// Runs inside the private session that the test below starts.
TEST(SecretServiceStore, RoundTripsInGnomeKeyring) {
  if (std::getenv(kInsideSession)) {
    expect_round_trip([] { return secret_service_store("com.fennickapp.desktop.test", "google_desktop_refresh"); });
    return;
  }
  if (!on_path("dbus-run-session")) {
    GTEST_SKIP() << "dbus-run-session is not installed (package dbus-daemon): the Secret Service "
                    "round trip needs a private D-Bus session";
  }
  // A private home, runtime folder and bus, so the user's own keyring is never touched.
  std::filesystem::path home = std::filesystem::temp_directory_path() /
                               ("fennick-keyring-" + std::to_string(::getpid()));
  // The process id in the folder name keeps parallel runs apart.
  std::filesystem::create_directories(home / "run");
  // Leaves access to the owner alone, as the XDG rules ask of a runtime folder.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  std::string h = home.string();
  // The bus and display variables are dropped so that nothing reaches the user's session. Inside
  // the new bus the keyring is unlocked from standard input, then the shell replaces itself with
  // this same test binary, filtered to this test. The binary's path is passed as `$0` and read
  // through this process's id, because /proc/self would name readlink itself.
  std::string command =
      "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY HOME='" + h + "' XDG_DATA_HOME='" + h + "/data' XDG_CONFIG_HOME='" + h +
      "/config' XDG_RUNTIME_DIR='" + h + "/run' " + kInsideSession +
      "=1 dbus-run-session -- sh -c 'printf fennick-test | gnome-keyring-daemon --unlock --components=secrets "
      ">/dev/null && exec \"$0\" --gtest_brief=1 --gtest_filter=SecretServiceStore.RoundTripsInGnomeKeyring' "
      "\"$(readlink -f /proc/" +
      std::to_string(::getpid()) + "/exe)\" 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the child to end, so the folder is removed only after the session is done
  // with it.
  int status = ::pclose(pipe);
  std::filesystem::remove_all(home);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("PASSED"), std::string::npos) << output;
}

}  // namespace
}  // namespace fennick::credentials
