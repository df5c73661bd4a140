#include "standin/server.hpp"

#include <httplib.h>

#include "platform/text/encoding.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace fennick::standin {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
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

Server::Server() : http_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Request request;
    request.method = req.method;
    // Route on the path as sent: an encoded "/" inside an id stays inside
    // its segment, as on the real service.
    auto q = req.target.find('?');
    request.path = req.target.substr(0, q);
    if (q != std::string::npos) request.query = req.target.substr(q + 1);
    request.body = req.body;
    for (const auto& [key, value] : req.headers) request.headers.emplace_back(key, value);
    Response response = dispatch(request);
    res.status = response.status;
    for (const auto& [key, value] : response.headers) res.set_header(key, value);
    if (!response.body.empty() || !response.content_type.empty()) {
      res.set_content(response.body, response.content_type.empty() ? "text/plain"
                                                                     : response.content_type);
    }
  };
  const std::string all = ".*";
  http_->Get(all, handle);
  http_->Post(all, handle);
  http_->Put(all, handle);
  http_->Patch(all, handle);
  http_->Delete(all, handle);
  http_->Options(all, handle);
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
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Server::stop() {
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

Response Server::dispatch(Request& request) {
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
  if (!handler) return Response::json(404, {{"detail", "not found"}});
  return handler(request);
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
