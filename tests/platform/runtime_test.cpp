// Pools, wake-ups, permits and cancellation.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/instance.hpp"
#include "platform/runtime/pool.hpp"
#include "platform/runtime/process.hpp"
#include "support/temp_dir.hpp"
#include "platform/runtime/sync.hpp"

namespace fennick::runtime {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTest, SpawnReturnsValueAndExceptionsBecomeTexts) {
  EXPECT_EQ(spawn([] { return 41 + 1; }).join().value(), 42);

  auto thrown = spawn([]() -> int { throw std::runtime_error("disk gone"); });
  auto failure = thrown.join();
  ASSERT_FALSE(failure.has_value());
  EXPECT_EQ(failure.error().text, "task " + std::to_string(thrown.id()) + " panicked with message disk gone");

  auto odd = spawn_blocking([] { throw 7; });
  EXPECT_EQ(odd.join().error().text, "task " + std::to_string(odd.id()) + " panicked");

  // The pool goes on after a failure.
  EXPECT_TRUE(spawn_blocking([] {}).join().has_value());
}

TEST(RuntimeTest, CancelledBeforeStartNeverRuns) {
  Pool pool(1, 1, 1s);
  Notifier release;
  std::atomic<bool> ran{false};
  auto blocker = pool.spawn([&] { release.wait(); });
  auto queued = pool.spawn([&] { ran = true; });
  queued.cancel();
  release.notify_one();
  ASSERT_TRUE(blocker.join().has_value());
  EXPECT_EQ(queued.join().error().text, "task " + std::to_string(queued.id()) + " was cancelled");
  Pool* drained = &pool;
  (void)drained;
  EXPECT_FALSE(ran.load());
}

TEST(RuntimeTest, AThreadThatCannotStartLeavesThePoolAsItWas) {
  std::atomic<int> refusals{1};
  Pool pool(4, 0, 50ms, [&](std::function<void()> body) {
    if (refusals.fetch_sub(1) > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    start_detached_thread(std::move(body));
  });
  std::atomic<bool> ran{false};
  EXPECT_THROW(pool.submit([&] { ran = true; }), std::system_error);
  EXPECT_EQ(pool.threads(), 0u);  // not counted one too high
  EXPECT_FALSE(ran.load());
  // The next task gets a thread and runs.
  EXPECT_TRUE(pool.spawn([] { return 1; }).join().has_value());
  EXPECT_FALSE(ran.load());  // the refused job was not queued behind it
}

TEST(RuntimeTest, OneProgramPerFolderAndASecondStartReachesTheFirst) {
  testkit::TempDir dir{"fennick-instance"};
  {
    auto first = InstanceLock::take(dir.path() / "data");
    ASSERT_TRUE(first) << first.error().text;
    auto second = InstanceLock::take(dir.path() / "data");
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().held);

    const auto socket = instance_socket_path(dir.path() / "data");
    EXPECT_FALSE(ask_to_present(socket, 2s));  // nobody listens yet
    std::ofstream(socket) << "stale";          // left by a killed copy
    std::atomic<int> asked{0};
    auto listener = PresentListener::start(socket, [&] { ++asked; });
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_TRUE(ask_to_present(socket, 10s));
    EXPECT_TRUE(ask_to_present(socket, 10s));
    EXPECT_EQ(asked.load(), 2);
  }
  // The lock ends with its holder.
  EXPECT_TRUE(InstanceLock::take(dir.path() / "data"));
  // A folder that cannot be made is no "already running".
  std::ofstream(dir.path() / "file") << "x";
  auto refused = InstanceLock::take(dir.path() / "file" / "data");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().held);
}

// The program's folder, lock and socket are its own whatever the umask; a
// parent that existed already keeps its mode.
TEST(RuntimeTest, TheDataFolderItsLockAndSocketArePrivateUnderAnOpenUmask) {
  testkit::TempDir dir{"fennick-instance"};
  std::filesystem::create_directory(dir.path() / "home");
  ::chmod((dir.path() / "home").c_str(), 0755);
  const mode_t before = ::umask(0);
  const auto data = dir.path() / "home" / ".local" / "share" / "app";
  auto lock = InstanceLock::take(data);
  const auto socket = instance_socket_path(data);
  auto listener = PresentListener::start(socket, [] {});
  ::umask(before);
  ASSERT_TRUE(lock) << lock.error().text;
  ASSERT_TRUE(listener) << listener.error();
  auto mode = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(dir.path() / "home"), 0755u);
  EXPECT_EQ(mode(dir.path() / "home" / ".local"), 0700u);
  EXPECT_EQ(mode(dir.path() / "home" / ".local" / "share"), 0700u);
  EXPECT_EQ(mode(data), 0700u);
  EXPECT_EQ(mode(data / ".instance.lock"), 0600u);
  EXPECT_EQ(mode(socket), 0600u);
}

// A lock of the folder that is not a plain file of this user is refused with
// its path, never followed or shared.
TEST(RuntimeTest, ALockFileThatIsNotOursIsRefusedAndNamed) {
  testkit::TempDir dir{"fennick-instance"};
  const auto lock = dir.path() / ".instance.lock";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(lock); }},
      {"a link", [&] { std::filesystem::create_symlink(dir.path() / "elsewhere", lock); }},
      {"another user's", [&] {
         std::ofstream(lock) << "";
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(lock);
    c.make();
    auto taken = InstanceLock::take(dir.path());
    ASSERT_FALSE(taken);
    EXPECT_FALSE(taken.error().held);
    EXPECT_EQ(taken.error().where, lock);
    EXPECT_NE(taken.error().text.find(lock.string()), std::string::npos) << taken.error().text;
  }
}

// Another process's open breaks a lease this process holds (the watch's and
// the temporary-file sweep's checks), and the kernel then sends SIGIO, whose
// default action ends the process. In a child, with and without the
// process's start settings.
TEST(RuntimeTest, ALeaseBrokenByAnotherProcessLeavesTheProcessAlive) {
  testkit::TempDir dir{"fennick-lease"};
  const auto file = dir.path() / "photo.jpg";
  std::ofstream(file) << "jpeg";
  for (const bool defaults : {true, false}) {
    SCOPED_TRACE(defaults ? "with the start settings" : "without them");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (defaults) {
        set_process_defaults();
      } else {
        ::signal(SIGIO, SIG_DFL);
      }
      const int fd = ::open(file.c_str(), O_RDONLY);
      if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) ::_exit(3);
      (void)!::write(ready[1], "r", 1);
      // Held until the break is under way, then let go as our checks do.
      while (::fcntl(fd, F_GETLEASE) == F_RDLCK) ::usleep(1000);
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // Refused at once while the lease is held; the break has begun.
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_LT(writer, 0);
    if (writer >= 0) ::close(writer);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (defaults) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGIO) << status;
    }
  }
}

TEST(RuntimeTest, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  set_process_defaults();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ::signal(SIGIO, SIG_DFL);
}

TEST(RuntimeTest, BoundedPoolQueuesBeyondItsBound) {
  Pool pool(2, 0, 50ms);
  std::atomic<int> running{0}, peak{0};
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < 8; ++i) {
    handles.push_back(pool.spawn([&] {
      int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(5ms);
      --running;
    }));
  }
  for (auto& h : handles) ASSERT_TRUE(h.join().has_value());
  EXPECT_LE(peak.load(), 2);
}

TEST(RuntimeTest, NotifierKeepsOneWakeup) {
  Notifier n;
  n.notify_one();
  n.notify_one();
  EXPECT_TRUE(n.wait_for(0ms));   // the stored wake-up
  EXPECT_FALSE(n.wait_for(20ms));  // and no second one

  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    n.wait();
    woke = true;
  });
  while (!woke) {
    n.notify_one();
    std::this_thread::sleep_for(1ms);
  }
  waiter.join();
}

TEST(RuntimeTest, PermitMovedIntoTaskReturnsWhenTaskEnds) {
  Semaphore slots(1);
  auto permit = slots.acquire();
  EXPECT_FALSE(slots.try_acquire().has_value());
  Notifier finish;
  auto task = spawn([p = std::move(permit), &finish]() mutable { finish.wait(); });
  EXPECT_EQ(slots.available(), 0u);
  finish.notify_one();
  ASSERT_TRUE(task.join().has_value());
  // The lambda (and the permit in it) is destroyed right after the task's result is published.
  EXPECT_TRUE(slots.acquire_for(5s).has_value());
}

TEST(RuntimeTest, CancellationWakesSleepers) {
  CancellationToken token;
  auto sleeper = spawn([token] { return token.wait_for(60s); });
  token.cancel();
  EXPECT_TRUE(sleeper.join().value());
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_FALSE(CancellationToken().wait_for(1ms));
}

// Every timed wait of the runtime, on a clock the test moves: a 1-second
// back-off ends when the clock passes it, not a moment before, and takes no
// real second.
TEST(RuntimeTest, TimedWaitsFollowTheManualClock) {
  struct Case {
    const char* what;
    std::function<bool(const SteadyClock&)> wait;  // true when woken, not timed out
  };
  Notifier never_notified;
  CancellationToken never_cancelled;
  Semaphore empty(0);
  std::vector<Case> cases = {
      {"notifier", [&](const SteadyClock& c) { return never_notified.wait_for(1s, c); }},
      {"cancellation", [&](const SteadyClock& c) { return never_cancelled.wait_for(1s, c); }},
      {"semaphore", [&](const SteadyClock& c) { return empty.acquire_for(1s, c).has_value(); }},
      {"sleep",
       [&](const SteadyClock& c) {
         c.sleep_for(1s);
         return false;
       }},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    ManualSteadyClock clock;
    auto start = clock.now();
    auto waiter = spawn([&] { return one.wait(clock); });
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(999ms);
    EXPECT_FALSE(waiter.wait_for(20ms)) << "woke before the back-off was over";
    clock.advance(1ms);
    EXPECT_FALSE(waiter.join().value());
    EXPECT_EQ(clock.now() - start, 1s);
    EXPECT_EQ(clock.waiting(), 0u);
  }
}

// A thread that sleeps over and over can be stepped one sleep at a time:
// each advance lets it do exactly one round of work.
TEST(RuntimeTest, ManualSleepsCanBeSteppedOneAtATime) {
  ManualSteadyClock clock;
  std::atomic<int> rounds{0};
  auto sleeper = spawn([&] {
    for (int i = 0; i < 3; ++i) {
      clock.sleep_for(1s);
      ++rounds;
    }
    return true;
  });
  for (std::size_t begun = 1; begun <= 3; ++begun) {
    ASSERT_TRUE(clock.await_waits_begun(begun));
    EXPECT_EQ(rounds.load(), static_cast<int>(begun) - 1);
    clock.advance(1s);
  }
  EXPECT_TRUE(sleeper.join().value());
  EXPECT_EQ(rounds.load(), 3);
  EXPECT_EQ(clock.waits_begun(), 3u);
}

TEST(RuntimeTest, ManualWaitsStillWakeAtOnceOnTheirCondition) {
  ManualSteadyClock clock;
  CancellationToken token;
  Notifier wake;
  auto cancelled = spawn([&] { return token.wait_for(1h, clock); });
  auto woken = spawn([&] { return wake.wait_for(1h, clock); });
  ASSERT_TRUE(clock.await_waiting(2));
  token.cancel();
  wake.notify_one();
  EXPECT_TRUE(cancelled.join().value());
  EXPECT_TRUE(woken.join().value());

  // A wait for "forever" does not overflow the deadline.
  EXPECT_EQ(clock.deadline_after(SteadyClock::duration::max()), SteadyClock::time_point::max());
  EXPECT_EQ(clock.deadline_after(-1s), clock.now());
}

}  // namespace
}  // namespace fennick::runtime
