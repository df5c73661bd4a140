// A stand-in of the service on loopback: an HTTP server that records every
// request and answers from routes that tests and service modules install.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace fennick::standin {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Request bodies up to this stay in memory and in the request log.
inline constexpr std::size_t kBodyMemoryLimit = std::size_t{4} << 20;

// A body too large for memory: an unnamed file on disk (gone when the last
// holder lets go), so gigabyte transfers never grow the server.
class BodyFile {
 public:
  // An empty one in $TMPDIR (else /tmp); throws when none can be made.
  static std::shared_ptr<BodyFile> create();
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  void append(const char* data, std::size_t length);  // throws on a failed write
  std::uint64_t size() const { return size_; }
  // Up to `length` bytes from `offset`.
  std::string read(std::uint64_t offset, std::size_t length) const;
  std::string read_all() const { return read(0, static_cast<std::size_t>(size_)); }

 private:
  explicit BodyFile(int fd) : fd_(fd) {}
  int fd_;
  std::uint64_t size_ = 0;
};

struct Request {
  std::string method;
  std::string path;    // as sent (still percent-encoded), without the query
  std::string query;   // raw, as sent, without "?"
  // The whole body when it is at most the server's body_memory_limit; empty
  // for a larger one, whose bytes are in body_file while the route runs.
  std::string body;
  std::uint64_t body_size = 0;
  std::string body_sha256;  // lower-case hex, of every body
  // Only in the request a route is given, never in the log; none when the
  // server keeps large bodies as digests only.
  std::shared_ptr<const BodyFile> body_file;
  Headers headers;
  std::vector<std::string> params;  // the route pattern's captures, percent-decoded
  int remote_port = 0;              // the client's end of the connection

  // First header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
  nlohmann::json json() const;  // the body parsed; null when it is not JSON
  // The body, from memory or from its file.
  std::string body_bytes() const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Headers headers;
  // Streamed as the body instead of `body` (a stored object of any size).
  std::shared_ptr<const BodyFile> file;

  static Response json(int status, const nlohmann::json& body);
  static Response text(int status, std::string body);
  static Response empty(int status);
  static Response stream(int status, std::shared_ptr<const BodyFile> file, std::string content_type);
};

using Handler = std::function<Response(const Request&)>;

// How a connection is dropped: a plain close (the client reads an end of
// file) or a reset.
enum class Drop { Close, Reset };

// A misbehaviour laid over the routes for requests whose method and path
// match. Every part is optional; they combine in this order: stop reading the
// request body, wait, answer (the fault's own status or the route's answer),
// drop the connection before any answer byte, add headers, cut the body short.
struct Fault {
  // Read this many bytes of the request body, then read no more until the
  // server stops or release_stalled() is called: the client's send stalls.
  std::optional<std::size_t> stop_reading_after;
  // Read this many bytes of the request body, wait until release_stalled()
  // (or the stop), then read the rest: the client's send pauses at a known
  // point and goes on.
  std::optional<std::size_t> pause_reading_after;
  // Wait this long before answering (ended early by stop or release_stalled).
  std::chrono::milliseconds delay{0};
  // Answer with this status and body instead of asking the route.
  std::optional<int> status;
  std::string body;
  Headers headers;  // added to the answer, e.g. {"Retry-After", "30"}
  // Announce the whole body but send only this many bytes of it, then close.
  std::optional<std::size_t> cut_body_at;
  // Do the request's work (the route runs and the request is logged), then
  // drop the connection before a byte of the answer goes out.
  std::optional<Drop> drop_before_answer;
  // How many matching requests it applies to; none: all of them.
  std::optional<int> times;
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 at `port` (0: one the system picks) and serves on a thread.
  void start(int port = 0);
  void stop();
  int port() const { return port_; }

  // Set before start(). Bodies larger than the limit go to a BodyFile (or,
  // with spool_large_bodies off, only through the digest) and the log keeps
  // their size and hash alone.
  std::size_t body_memory_limit = kBodyMemoryLimit;
  bool spool_large_bodies = true;
  std::string base_url() const;

  // `pattern` is a regular expression over the whole path; its groups become
  // Request::params. The newest matching route answers, so a test can
  // override a service route. Method "*" matches every method.
  void route(std::string method, std::string pattern, Handler handler);

  // Lays a fault over requests whose method ("*": any) and whole path match
  // `pattern`; the newest matching fault applies.
  void fault(std::string method, std::string pattern, Fault fault);
  // Called after each request other than GET and HEAD that a route answered
  // (what the service keeps may have changed), on the request's thread.
  void after_change(std::function<void()> hook);
  void clear_faults();
  // Lets stalled and delayed requests go on.
  void release_stalled();
  // Requests a fault holds now (a body no longer read, an answer delayed):
  // a test knows the client is waiting at the point the fault set.
  int held() const;

  // Shared state of the service's areas (the auth tokens ...), one object of
  // each type per server, made on first use.
  template <class T>
  T& state() {
    std::lock_guard lock(mutex_);
    auto& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  std::vector<Request> requests() const;
  void clear_requests();
  // Requests being read or answered now: 0 once everything a client sent
  // before it died has been logged.
  int busy() const { return busy_.load(); }
  // Requests whose method and path equal these.
  std::vector<Request> requests_to(std::string_view method, std::string_view path) const;

  httplib::Server& raw() { return *http_; }

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  struct FaultRule {
    std::string method;
    std::regex pattern;
    Fault fault;
  };
  // Logs the request and, when `run_route`, answers it from the newest matching route.
  Response dispatch(Request& request, bool run_route = true);
  std::optional<Fault> take_fault(const std::string& method, const std::string& path);
  // Waits until `until` (none: for ever), a release or the stop.
  void hold(std::optional<std::chrono::steady_clock::time_point> until);

  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;
  int listen_socket_ = -1;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<Request> log_;
  std::vector<FaultRule> faults_;
  std::function<void()> after_change_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::condition_variable release_cv_;
  std::uint64_t release_generation_ = 0;
  int held_ = 0;  // under mutex_
  bool stopping_ = false;
  std::atomic<int> busy_{0};
};

}  // namespace fennick::standin
