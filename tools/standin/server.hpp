// A stand-in of the service on loopback: an HTTP server that records every
// request and answers from routes that tests and service modules install.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace fennick::standin {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string path;    // as sent (still percent-encoded), without the query
  std::string query;   // raw, as sent, without "?"
  std::string body;
  Headers headers;
  std::vector<std::string> params;  // the route pattern's captures, percent-decoded

  // First header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
  nlohmann::json json() const;  // the body parsed; null when it is not JSON
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Headers headers;

  static Response json(int status, const nlohmann::json& body);
  static Response text(int status, std::string body);
  static Response empty(int status);
};

using Handler = std::function<Response(const Request&)>;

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
  std::string base_url() const;

  // `pattern` is a regular expression over the whole path; its groups become
  // Request::params. The newest matching route answers, so a test can
  // override a service route. Method "*" matches every method.
  void route(std::string method, std::string pattern, Handler handler);

  std::vector<Request> requests() const;
  void clear_requests();
  // Requests whose method and path equal these.
  std::vector<Request> requests_to(std::string_view method, std::string_view path) const;

  httplib::Server& raw() { return *http_; }

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  Response dispatch(Request& request);

  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<Request> log_;
};

}  // namespace fennick::standin
