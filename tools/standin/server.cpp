#include "standin/server.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/http/loopback_server.hpp"
#include "platform/text/encoding.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fennick::standin {

std::shared_ptr<BodyFile> BodyFile::create() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: make a named one and unname it.
    std::string name = folder + "/fennick-standin-body-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) throw std::system_error(errno, std::system_category(), "stand-in body file");
  return std::shared_ptr<BodyFile>(new BodyFile(fd));
}

BodyFile::~BodyFile() { ::close(fd_); }

void BodyFile::append(const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t put = ::pwrite(fd_, data, length, static_cast<off_t>(size_));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw std::system_error(errno, std::system_category(), "stand-in body file");
    data += put;
    length -= static_cast<std::size_t>(put);
    size_ += static_cast<std::uint64_t>(put);
  }
}

std::string BodyFile::read(std::uint64_t offset, std::size_t length) const {
  std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - std::min(offset, size_))), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::system_error(got < 0 ? errno : EIO, std::system_category(), "stand-in body file");
    done += static_cast<std::size_t>(got);
  }
  return out;
}

std::string Request::body_bytes() const { return body_file ? body_file->read_all() : body; }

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

Response Response::stream(int status, std::shared_ptr<const BodyFile> file, std::string content_type) {
  Response response{status, "", std::move(content_type), {}};
  response.file = std::move(file);
  return response;
}

namespace {

// Pieces a stored body is streamed in.
constexpr std::size_t kStreamPiece = 64 * 1024;

std::string hex(const unsigned char* bytes, std::size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// A request body as it arrives: in memory up to the limit, then into a body
// file (or nowhere), always through the digest.
class BodyIntake {
 public:
  BodyIntake(Request& request, std::size_t limit, bool spool)
      : request_(request), limit_(limit), spool_(spool), digest_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("stand-in digest");
    }
  }

  void add(const char* data, std::size_t length) {
    EVP_DigestUpdate(digest_.get(), data, length);
    request_.body_size += length;
    if (!large_ && request_.body.size() + length <= limit_) {
      request_.body.append(data, length);
      return;
    }
    if (!large_) {
      large_ = true;
      if (spool_) {
        file_ = BodyFile::create();
        file_->append(request_.body.data(), request_.body.size());
      }
      std::string().swap(request_.body);
    }
    if (!file_) return;
    // The library hands the body over in 4 KiB pieces; one write per piece
    // would cost the serving thread a system call for every 4 KiB.
    pending_.append(data, length);
    if (pending_.size() >= kWriteBatch) flush();
  }

  void finish() {
    flush();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_.get(), digest, &length);
    request_.body_sha256 = hex(digest, length);
    request_.body_file = std::move(file_);
  }

 private:
  void flush() {
    if (file_ && !pending_.empty()) file_->append(pending_.data(), pending_.size());
    pending_.clear();
  }

  Request& request_;
  std::size_t limit_;
  bool spool_;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest_;
  static constexpr std::size_t kWriteBatch = std::size_t{1} << 20;
  bool large_ = false;
  std::shared_ptr<BodyFile> file_;
  std::string pending_;
};

Request request_of(const httplib::Request& req) {
  Request request;
  request.method = req.method;
  // Route on the path as sent: an encoded "/" inside an id stays inside
  // its segment, as on the real service.
  auto q = req.target.find('?');
  request.path = req.target.substr(0, q);
  if (q != std::string::npos) request.query = req.target.substr(q + 1);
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
  if (response.file || (fault && fault->cut_body_at)) {
    // Streamed: a stored body piece by piece; a cut one announced whole, sent
    // up to the cut, then the connection dropped.
    auto file = response.file;
    auto body = file ? nullptr : std::make_shared<std::string>(response.body);
    const std::size_t size = file ? static_cast<std::size_t>(file->size()) : body->size();
    const std::size_t cut = fault && fault->cut_body_at ? std::min(*fault->cut_body_at, size) : size;
    res.set_content_provider(size, type, [file, body, cut](std::size_t offset, std::size_t length,
                                                           httplib::DataSink& sink) {
      if (offset >= cut) return false;
      length = std::min({length, cut - offset, kStreamPiece});
      if (!file) return sink.write(body->data() + offset, length);
      const std::string piece = file->read(offset, length);
      return sink.write(piece.data(), piece.size());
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

// Counts a request as being served for its handler's life.
class Busy {
 public:
  explicit Busy(std::atomic<int>& count) : count_(count) { ++count_; }
  ~Busy() { --count_; }

 private:
  std::atomic<int>& count_;
};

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
    Busy busy(busy_);
    Request request = request_of(req);
    BodyIntake intake(request, body_memory_limit, spool_large_bodies);
    intake.add(req.body.data(), req.body.size());
    intake.finish();
    answer(request, take_fault(request.method, request.path), res);
  };
  // Bodies are read here rather than by the library, so a fault can stop reading.
  auto handle_with_body = [this, answer](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    Busy busy(busy_);
    Request request = request_of(req);
    std::optional<Fault> fault = take_fault(request.method, request.path);
    std::optional<std::size_t> limit = fault ? fault->stop_reading_after : std::nullopt;
    std::optional<std::size_t> pause = fault ? fault->pause_reading_after : std::nullopt;
    BodyIntake intake(request, body_memory_limit, spool_large_bodies);
    bool stopped = false;
    const bool whole = reader([&](const char* data, std::size_t length) {
      if (pause && request.body_size + length > *pause) {
        const auto first = static_cast<std::size_t>(*pause - request.body_size);
        intake.add(data, first);
        pause.reset();
        hold(std::nullopt);
        data += first;
        length -= first;
      }
      if (limit && request.body_size + length > *limit) {
        intake.add(data, static_cast<std::size_t>(*limit - request.body_size));
        stopped = true;
        hold(std::nullopt);
        return false;
      }
      intake.add(data, length);
      return true;
    });
    // A client that went away mid-body sent nothing the service would keep
    // (storage refuses a body shorter than its length): not logged, not routed.
    if (!whole && !stopped) return;
    intake.finish();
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
    // The log keeps what a test compares, never a large body itself.
    log_.push_back(request);
    log_.back().body_file.reset();
  }
  if (!run_route) return Response::empty(204);
  if (!handler) return Response::json(404, {{"detail", "not found"}});
  Response response = handler(request);
  if (request.method != "GET" && request.method != "HEAD") {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = after_change_;
    }
    if (hook) hook();
  }
  return response;
}

void Server::after_change(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  after_change_ = std::move(hook);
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
  ++held_;
  if (until) {
    release_cv_.wait_until(lock, *until, released);
  } else {
    release_cv_.wait(lock, released);
  }
  --held_;
}

int Server::held() const {
  std::lock_guard lock(mutex_);
  return held_;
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
