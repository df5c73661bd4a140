// HTTP served on 127.0.0.1 with cpp-httplib: the tree's one way to serve
// loopback HTTP. Each connection lives at most a set time however slowly its
// peer sends or reads, so a slow peer can hold neither a serving thread nor a
// deadline; at most a set number of connections are open at once, so idle
// peers cannot take every descriptor of the process; stop() ends every
// connection and closes the port. The server touches no descriptor but its
// own: the lifetime is kept by the thread serving the connection.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace fennick::http {

struct LoopbackServerOptions {
  std::size_t threads = 4;  // connections served at once
  std::chrono::milliseconds connection_lifetime{std::chrono::seconds(5)};
  bool one_request_per_connection = true;  // "Connection: close" on every answer
  // Connections accepted and not yet ended, served or waiting for a thread;
  // one more is closed as soon as it is accepted.
  std::size_t max_connections = 64;
};

class LoopbackServer {
 public:
  // Binds 127.0.0.1 at a port the system picks; the failure is the system's text.
  static std::expected<std::unique_ptr<LoopbackServer>, std::string> bind(LoopbackServerOptions options = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // Where handlers go, before start().
  httplib::Server& routes();
  void set_connection_lifetime(std::chrono::milliseconds lifetime) { lifetime_ = lifetime; }
  // Serves on threads of its own until stop().
  void start();
  // Ends every connection, closes the port and waits for the threads; idempotent.
  void stop();

 private:
  class Served;
  class Queue;
  explicit LoopbackServer(LoopbackServerOptions options);

  LoopbackServerOptions options_;
  std::unique_ptr<Served> server_;
  int port_ = 0;
  std::atomic<std::chrono::milliseconds> lifetime_;
  std::atomic<std::size_t> open_{0};  // accepted and not yet closed
  int stopping_fd_ = -1;              // readable once stop() has begun: every wait ends
  std::thread serving_;
  std::mutex mutex_;
  bool stopped_ = false;
};

// For tests and the stand-in's faults: the server ends of TCP connections
// accepted on `local_port` in this process, each as a duplicate descriptor
// that the caller owns (closing it leaves the connection to its server;
// shutting it down ends the connection). Only sockets are duplicated:
// closing a duplicate of a file would drop this process's locks on it.
struct AcceptedSocket {
  int fd = -1;  // the duplicate
  int original_fd = -1;
  int remote_port = 0;
  ino_t id = 0;  // the same for every descriptor of one connection
};
std::vector<AcceptedSocket> accepted_sockets(int local_port);

}  // namespace fennick::http
