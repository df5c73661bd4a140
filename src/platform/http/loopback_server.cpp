#include "platform/http/loopback_server.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/runtime/clock.hpp"

namespace fennick::http {
namespace {

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The ports of a connected socket, or none.
bool ports_of(int fd, int& local, int& remote) {
  sockaddr_storage mine{}, peer{};
  socklen_t mine_size = sizeof mine, peer_size = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_size) != 0) return false;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return false;
  local = port_of(mine);
  remote = port_of(peer);
  return true;
}

}  // namespace

std::vector<AcceptedSocket> accepted_sockets(int local_port) {
  std::vector<AcceptedSocket> found;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return found;
  while (dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == ::dirfd(fds)) continue;
    // The duplicate is what gets checked: should `fd` be closed and its
    // number reused meanwhile, the check below still sees the truth.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) continue;
    int local = 0, remote = 0;
    struct stat info {};
    if (ports_of(copy, local, remote) && local == local_port && ::fstat(copy, &info) == 0) {
      found.push_back(AcceptedSocket{copy, fd, remote, info.st_ino});
    } else {
      ::close(copy);
    }
  }
  ::closedir(fds);
  return found;
}

struct LoopbackServer::Watched {
  ino_t id;
  int fd;  // our duplicate
  runtime::SteadyClock::time_point since;
};

LoopbackServer::LoopbackServer(LoopbackServerOptions options)
    : server_(std::make_unique<httplib::Server>()), lifetime_(options.connection_lifetime) {
  const std::size_t threads = std::max<std::size_t>(1, options.threads);
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  if (options.one_request_per_connection) server_->set_keep_alive_max_count(1);
  server_->set_read_timeout(options.connection_lifetime);
  server_->set_write_timeout(options.connection_lifetime);
}

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::bind(LoopbackServerOptions options) {
  std::unique_ptr<LoopbackServer> server(new LoopbackServer(options));
  server->port_ = server->server_->bind_to_any_port("127.0.0.1");
  if (server->port_ <= 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  return server;
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  serving_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // A stop before the library runs would be lost.
  while (!server_->is_running() && !*ended) runtime::steady_clock()->sleep_for(std::chrono::milliseconds(1));
  reaper_ = std::thread([this] {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      reap(false);
      // A look at every open descriptor each turn: a long-lived server (the
      // media origin) looks less often, and still ends a connection within
      // a fiftieth of its lifetime of its end.
      runtime::steady_clock()->sleep_for(std::clamp<std::chrono::milliseconds>(
          lifetime_.load() / 50, std::chrono::milliseconds(5), std::chrono::milliseconds(500)));
    }
  });
}

void LoopbackServer::reap(bool all) {
  auto open = accepted_sockets(port_);
  const auto now = runtime::steady_clock()->now();
  auto ours = [&](int fd) {
    return std::any_of(watched_.begin(), watched_.end(), [&](const Watched& w) { return w.fd == fd; });
  };
  std::vector<ino_t> seen;
  for (auto& socket : open) {
    if (!ours(socket.original_fd)) seen.push_back(socket.id);
    const bool known = std::any_of(watched_.begin(), watched_.end(), [&](const Watched& w) { return w.id == socket.id; });
    if (!known && !ours(socket.original_fd)) {
      watched_.push_back(Watched{socket.id, socket.fd, now});
      socket.fd = -1;  // kept
    }
  }
  for (auto& socket : open) {
    if (socket.fd >= 0) ::close(socket.fd);
  }
  const auto lifetime = lifetime_.load();
  std::erase_if(watched_, [&](Watched& w) {
    // Once only our duplicate is left, the library is done with it.
    if (std::find(seen.begin(), seen.end(), w.id) == seen.end()) {
      ::close(w.fd);
      return true;
    }
    if (all || now - w.since >= lifetime) ::shutdown(w.fd, SHUT_RDWR);
    return false;
  });
}

void LoopbackServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  // The library closes the port only from its serving loop.
  if (!serving_.joinable() && port_ > 0) start();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (reaper_.joinable()) reaper_.join();
  if (serving_.joinable()) {
    // No new connection gets far: the port closes while the open ones end.
    server_->stop();
    // Connections still being served are ended until the library lets go of them.
    std::thread finishing([this] { serving_.join(); });
    do {
      reap(true);
      runtime::steady_clock()->sleep_for(std::chrono::milliseconds(5));
    } while (!watched_.empty());
    finishing.join();
  }
  for (auto& w : watched_) ::close(w.fd);
  watched_.clear();
}

}  // namespace fennick::http
