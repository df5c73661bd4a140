#include "platform/http/loopback_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/runtime/clock.hpp"

namespace fennick::http {
namespace {

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

std::string ip_of(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = address.ss_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  if (!::inet_ntop(address.ss_family, raw, text, sizeof text)) return {};
  return text;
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

// Whether descriptor `fd` of this process is a socket, read from its link
// in /proc without touching the descriptor itself.
bool is_socket(int fd) {
  char target[64] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with("socket:[");
}

// Set by the queue for the connection its thread is about to serve.
thread_local bool t_refused = false;
thread_local runtime::SteadyClock::time_point t_accepted{};

}  // namespace

std::vector<AcceptedSocket> accepted_sockets(int local_port) {
  std::vector<AcceptedSocket> found;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return found;
  while (dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == ::dirfd(fds) || !is_socket(fd)) continue;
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

// One accepted connection as the library's stream: every wait, to read or
// to write, ends at the connection's deadline or when the server stops.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, runtime::SteadyClock::time_point deadline, int stopping_fd)
      : sock_(sock), deadline_(deadline), stopping_fd_(stopping_fd) {}

  bool is_readable() const override { return wait(POLLIN); }
  bool is_writable() const override { return wait(POLLOUT); }
  ssize_t read(char* ptr, size_t size) override {
    if (!wait(POLLIN)) return -1;
    for (;;) {
      const ssize_t got = ::recv(sock_, ptr, size, 0);
      if (got >= 0 || errno != EINTR) return got;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT)) return -1;
    for (;;) {
      const ssize_t put = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (put >= 0 || errno != EINTR) return put;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // Whether the socket is ready before the deadline and the server's stop.
  bool wait(short events) const {
    for (;;) {
      const auto left = deadline_ - runtime::steady_clock()->now();
      if (left <= left.zero()) return false;
      // Rounded up: a wait of 0 would spin until the deadline.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd fds[2] = {{sock_, events, 0}, {stopping_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(ms, 60'000)));
      if (ready < 0 && errno != EINTR) return false;
      if (fds[1].revents != 0) return false;
      if (ready > 0 && fds[0].revents != 0) return true;
    }
  }
  template <class Get>
  void address(Get get, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (get(sock_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    ip = ip_of(address);
    port = port_of(address);
  }

  int sock_;
  runtime::SteadyClock::time_point deadline_;
  int stopping_fd_;
};

// The library's server with the serving of an accepted socket replaced: the
// library accepts and routes; this class knows each socket it is given, so
// nothing needs to look for them among the process's descriptors.
class LoopbackServer::Served : public httplib::Server {
 public:
  explicit Served(LoopbackServer& owner) : owner_(owner) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    if (!t_refused) {
      ConnectionStream stream(sock, t_accepted + owner_.lifetime_.load(), owner_.stopping_fd_);
      served = serve(stream);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }

  bool serve(ConnectionStream& stream) {
    for (;;) {
      if (!stream.is_readable()) return false;
      const bool last = owner_.options_.one_request_per_connection;
      bool closed = false;
      if (!process_request(stream, last, closed, {})) return false;
      if (last || closed) return true;
    }
  }

  LoopbackServer& owner_;
};

// The library hands every accepted connection to its task queue: here it is
// counted, given its time of acceptance, and closed at once past the cap.
class LoopbackServer::Queue : public httplib::TaskQueue {
 public:
  Queue(LoopbackServer& owner, std::size_t threads) : owner_(owner), pool_(threads) {}

  // On the accepting thread, the only one that adds to the count.
  void enqueue(std::function<void()> fn) override {
    if (owner_.open_.load() >= owner_.options_.max_connections) {
      t_refused = true;
      fn();  // closes the socket without reading from it
      t_refused = false;
      return;
    }
    ++owner_.open_;
    pool_.enqueue([this, fn = std::move(fn), accepted = runtime::steady_clock()->now()] {
      t_accepted = accepted;
      fn();
      --owner_.open_;
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  LoopbackServer& owner_;
  httplib::ThreadPool pool_;
};

LoopbackServer::LoopbackServer(LoopbackServerOptions options)
    : options_(options),
      server_(std::make_unique<Served>(*this)),
      lifetime_(options.connection_lifetime),
      stopping_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  options_.threads = std::max<std::size_t>(1, options_.threads);
  options_.max_connections = std::max(options_.max_connections, options_.threads);
  server_->new_task_queue = [this] { return new Queue(*this, options_.threads); };
}

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::bind(LoopbackServerOptions options) {
  std::unique_ptr<LoopbackServer> server(new LoopbackServer(options));
  if (server->stopping_fd_ < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  server->port_ = server->server_->bind_to_any_port("127.0.0.1");
  if (server->port_ <= 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  return server;
}

LoopbackServer::~LoopbackServer() {
  stop();
  if (stopping_fd_ >= 0) ::close(stopping_fd_);
}

httplib::Server& LoopbackServer::routes() { return *server_; }

void LoopbackServer::start() {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  serving_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // A stop before the library runs would be lost.
  while (!server_->is_running() && !*ended) runtime::steady_clock()->sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // The library closes the port only from its serving loop.
  if (!serving_.joinable() && port_ > 0) start();
  if (stopping_fd_ >= 0) (void)::eventfd_write(stopping_fd_, 1);
  if (serving_.joinable()) {
    // The port closes; the connections being served end at their next wait.
    server_->stop();
    serving_.join();
  }
}

}  // namespace fennick::http
