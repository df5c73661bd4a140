// Local peers that hold a loopback server's connections: a socket connected
// to 127.0.0.1, and a peer that sends its request one byte at a time for as
// long as it is let, so neither a read time-out nor a full request ends it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace fennick::testkit {

// A connected socket (reads give up after five seconds), or -1.
inline int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

class SlowPeer {
 public:
  SlowPeer(std::uint16_t port, std::string request) : fd_(connect_to(port)), request_(std::move(request)) {
    thread_ = std::thread([this] {
      for (std::size_t i = 0; !stop_; i = (i + 1) % request_.size()) {
        if (::send(fd_, &request_[i], 1, MSG_NOSIGNAL) <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ended_ = true;
    });
  }
  ~SlowPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  SlowPeer(const SlowPeer&) = delete;
  SlowPeer& operator=(const SlowPeer&) = delete;

  // The server ended the connection (a send failed).
  bool cut_off() const { return ended_ && !stop_; }

 private:
  int fd_;
  std::string request_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace fennick::testkit
