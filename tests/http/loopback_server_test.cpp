// The loopback server keeps to its own sockets: the process's file locks
// (SQLite's catalog locks) survive it, and idle peers beyond its cap neither
// freeze it nor take the process's descriptors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/http/loopback_server.hpp"
#include "support/eventually.hpp"
#include "support/held_child.hpp"
#include "support/slow_peer.hpp"
#include "support/temp_dir.hpp"

namespace fennick::http {
namespace {

using namespace std::chrono_literals;

// Whether /proc/locks lists a POSIX lock of this process on `file`.
bool holds_posix_lock(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  const std::string pid = " " + std::to_string(::getpid()) + " ";
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("POSIX") != std::string::npos && line.find(pid) != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::unique_ptr<LoopbackServer> serving_ping(LoopbackServerOptions options) {
  auto server = LoopbackServer::bind(options);
  EXPECT_TRUE(server) << server.error();
  (*server)->routes().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  (*server)->start();
  return std::move(*server);
}

bool answers_ping(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5s);
  client.set_read_timeout(5s);
  auto res = client.Get("/ping");
  return res && res->status == 200 && res->body == "pong";
}

// Waits until the server has ended the connection (a read sees its end).
bool ended_by_server(int fd) {
  return testkit::eventually(
      [fd] {
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
      },
      60s);
}

// SQLite's locks are POSIX record locks, which the kernel drops when any
// descriptor of the file closes in the process: a server that duplicated
// every descriptor to find its connections and closed the duplicates let
// another program write into the open catalog.
TEST(LoopbackServer, LeavesTheProcesssFileLocksAlone) {
  testkit::TempDir dir("fennick-locks");
  const auto file = dir / "catalog.sqlite";
  std::ofstream(file) << "catalog";
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  ASSERT_TRUE(holds_posix_lock(file));

  auto server = serving_ping({.threads = 2, .connection_lifetime = 200ms});
  // A peer that never sends, ended at its lifetime: the server has kept
  // time on its connections meanwhile.
  const int idle = testkit::connect_to(static_cast<std::uint16_t>(server->port()));
  ASSERT_GE(idle, 0);
  EXPECT_TRUE(ended_by_server(idle));
  EXPECT_TRUE(answers_ping(server->port()));
  EXPECT_TRUE(holds_posix_lock(file));
  server->stop();
  EXPECT_TRUE(holds_posix_lock(file));
  ::close(idle);
  ::close(fd);
}

// Restores the soft descriptor limit when the test ends.
class LimitGuard {
 public:
  LimitGuard() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~LimitGuard() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  void set_soft(rlim_t soft) {
    rlimit limit = saved_;
    limit.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }

 private:
  rlimit saved_{};
};

rlim_t open_descriptors() {
  rlim_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// `count` sockets connected to `port` by another process, silent.
bool connect_idle(int port, int count) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  for (int i = 0; i < count; ++i) {
    // Not waited for: connections past the server's backlog complete as it accepts.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  return true;
}

// Idle peers past the cap are closed as they come, and those under it end at
// their lifetime, so a request is answered while hundreds wait; and the
// server never holds more than its cap, so the process keeps descriptors for
// its own work under a tight limit (a server that took every connection, and
// a duplicate of each, left none for the request).
TEST(LoopbackServer, MoreIdlePeersThanItsCapThenARequestIsAnswered) {
  constexpr std::size_t kCap = 8;
  auto server = serving_ping({.threads = 2, .connection_lifetime = 500ms, .max_connections = kCap});
  // From another process, so only the server's descriptors count against this one's limit.
  testkit::HeldChild peers([port = server->port()] { return connect_idle(port, 300); });
  ASSERT_TRUE(peers.taken());
  LimitGuard limit;
  limit.set_soft(open_descriptors() + 3 * kCap);

  std::size_t most_open = 0;
  const bool answered = testkit::eventually(
      [&] {
        auto open = accepted_sockets(server->port());
        most_open = std::max(most_open, open.size());
        for (const auto& socket : open) ::close(socket.fd);
        return answers_ping(server->port());
      },
      120s, 20ms);
  EXPECT_TRUE(answered);
  EXPECT_LE(most_open, kCap + 1);  // one more for a moment: accepted, then closed
}

}  // namespace
}  // namespace fennick::http
