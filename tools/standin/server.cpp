#include "standin/server.hpp"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/http/loopback_server.hpp"
#include "platform/text/encoding.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fennick::standin {

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

nlohmann::json Request::json() const {
  return nlohmann::json::parse(body, nullptr, false).is_discarded()
             ? nlohmann::json(nullptr)
             : nlohmann::json::parse(body);
}

Response Response::json(int status, const nlohmann::json& body) {
  return Response{status, body.dump(), "application/json", {}};
}

Response Response::text(int status, std::string body) {
  return Response{status, std::move(body), "text/plain", {}};
}

Response Response::empty(int status) { return Response{status, "", "", {}}; }

namespace {

Request request_of(const httplib::Request& req) {
  Request request;
  request.method = req.method;
  // Route on the path as sent: an encoded "/" inside an id stays inside
  // its segment, as on the real service.
  auto q = req.target.find('?');
  request.path = req.target.substr(0, q);
  if (q != std::string::npos) request.query = req.target.substr(q + 1);
  request.body = req.body;
  for (const auto& [key, value] : req.headers) request.headers.emplace_back(key, value);
  request.remote_port = req.remote_port;
  return request;
}

void write_response(const Response& response, const std::optional<Fault>& fault,
                    httplib::Response& res) {
  res.status = response.status;
  for (const auto& [key, value] : response.headers) res.set_header(key, value);
  if (fault) {
    for (const auto& [key, value] : fault->headers) res.set_header(key, value);
  }
  std::string type = response.content_type.empty() ? "text/plain" : response.content_type;
  if (fault && fault->cut_body_at) {
    // Announce the whole body, send the first bytes, then drop the connection.
    auto body = std::make_shared<std::string>(response.body);
    std::size_t cut = std::min(*fault->cut_body_at, body->size());
    res.set_content_provider(body->size(), type,
                             [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= cut) return false;
                               sink.write(body->data() + offset, std::min(length, cut - offset));
                               return true;
                             });
    return;
  }
  if (!response.body.empty() || !response.content_type.empty()) res.set_content(response.body, type);
}

// Ends the connection from `remote_port` without closing the descriptor the
// library still owns (handlers get no socket, so it is looked up): shutdown
// sends an end of file; connecting to AF_UNSPEC makes Linux reset it.
void drop_connection(int local_port, int remote_port, Drop how) {
  for (const auto& socket : http::accepted_sockets(local_port)) {
    if (socket.remote_port == remote_port) {
      if (how == Drop::Reset) {
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(socket.fd, &unspecified, sizeof unspecified);
      }
      ::shutdown(socket.fd, SHUT_RDWR);
    }
    ::close(socket.fd);
  }
}

}  // namespace

Server::Server() : http_(std::make_unique<httplib::Server>()) {
  auto answer = [this](Request& request, const std::optional<Fault>& fault, httplib::Response& res) {
    if (fault && fault->delay.count() > 0) hold(std::chrono::steady_clock::now() + fault->delay);
    // A fault's own answer stands in for the route, which then never runs.
    const bool replaced = fault && fault->status;
    Response response = dispatch(request, !replaced);
    if (replaced) response = Response{*fault->status, fault->body, "application/json", {}};
    if (fault && fault->drop_before_answer) drop_connection(port_, request.remote_port, *fault->drop_before_answer);
    write_response(response, fault, res);
  };
  auto handle = [this, answer](const httplib::Request& req, httplib::Response& res) {
    Request request = request_of(req);
    answer(request, take_fault(request.method, request.path), res);
  };
  // Bodies are read here rather than by the library, so a fault can stop reading.
  auto handle_with_body = [this, answer](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    Request request = request_of(req);
    std::optional<Fault> fault = take_fault(request.method, request.path);
    std::optional<std::size_t> limit = fault ? fault->stop_reading_after : std::nullopt;
    reader([&](const char* data, std::size_t length) {
      if (limit && request.body.size() + length > *limit) {
        request.body.append(data, *limit - request.body.size());
        hold(std::nullopt);
        return false;
      }
      request.body.append(data, length);
      return true;
    });
    answer(request, fault, res);
  };
  // Every kept-alive connection holds a thread: enough for many clients at once.
  http_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Headers and body go out in separate writes; without this, Nagle's wait
  // for the client's delayed ACK adds some 40 ms to every answer.
  http_->set_tcp_nodelay(true);
  http_->set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listen_socket_ = sock;
  });
  // Any path, line breaks included (httplib matches the decoded path).
  const std::string all = R"([\s\S]*)";
  http_->Get(all, handle);
  http_->Options(all, handle);
  http_->Post(all, handle_with_body);
  http_->Put(all, handle_with_body);
  http_->Patch(all, handle_with_body);
  http_->Delete(all, handle_with_body);
}

Server::~Server() { stop(); }

void Server::start(int port) {
  if (port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
  } else if (http_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) throw std::runtime_error("stand-in could not bind 127.0.0.1");
  // The library listens with a backlog of 5; a burst of clients would be
  // refused and retried a second later.
  if (listen_socket_ >= 0) ::listen(listen_socket_, 256);
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Server::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  release_stalled();
  if (thread_.joinable()) {
    http_->stop();
    thread_.join();
  }
}

std::string Server::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Server::route(std::string method, std::string pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{std::move(method), std::regex(pattern), std::move(handler)});
}

Response Server::dispatch(Request& request, bool run_route) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      std::smatch match;
      if ((it->method == "*" || it->method == request.method) &&
          std::regex_match(request.path, match, it->pattern)) {
        for (std::size_t i = 1; i < match.size(); ++i) {
          request.params.push_back(text::percent_decode(match[i].str(), false));
        }
        handler = it->handler;
        break;
      }
    }
    log_.push_back(request);
  }
  if (!run_route) return Response::empty(204);
  if (!handler) return Response::json(404, {{"detail", "not found"}});
  return handler(request);
}

void Server::fault(std::string method, std::string pattern, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(FaultRule{std::move(method), std::regex(pattern), std::move(fault)});
}

void Server::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void Server::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    ++release_generation_;
  }
  release_cv_.notify_all();
}

std::optional<Fault> Server::take_fault(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.rbegin(); it != faults_.rend(); ++it) {
    if ((it->method == "*" || it->method == method) && std::regex_match(path, it->pattern)) {
      if (it->fault.times && *it->fault.times <= 0) continue;
      if (it->fault.times) --*it->fault.times;
      return it->fault;
    }
  }
  return std::nullopt;
}

void Server::hold(std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(mutex_);
  const std::uint64_t generation = release_generation_;
  auto released = [&] { return stopping_ || release_generation_ != generation; };
  if (until) {
    release_cv_.wait_until(lock, *until, released);
  } else {
    release_cv_.wait(lock, released);
  }
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void Server::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::vector<Request> Server::requests_to(std::string_view method, std::string_view path) const {
  std::vector<Request> out;
  for (auto& r : requests()) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

}  // namespace fennick::standin
