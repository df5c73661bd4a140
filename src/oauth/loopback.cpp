#include "oauth/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/log/log.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::oauth {
namespace {

constexpr std::string_view kPageHead =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>Fennick</title>)"
    R"(<meta name="viewport" content="width=device-width, initial-scale=1"><style>)"
    "html,body{height:100%;margin:0}"
    "body{background:#0A0A0A;color:#f5f5f5;font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',"
    "Roboto,sans-serif;display:flex;align-items:center;justify-content:center}"
    ".card{text-align:center;padding:32px 40px;background:#161616;border-radius:16px;"
    "border:1px solid #262626;max-width:360px}"
    "h1{font-size:19px;margin:0 0 8px}"
    "p{margin:0;color:#a3a3a3;font-size:14px;line-height:1.5}"
    R"(</style></head><body><div class="card"><h1>)";

constexpr std::string_view kNoContent = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string page_response(bool signed_in) {
  std::string page(kPageHead);
  page += signed_in ? "\u2713 Signed in to Fennick" : "Sign-in cancelled";
  page += "</h1><p>";
  page += signed_in ? "You can close this tab and return to the app."
                    : "You can close this tab and try again in the app.";
  page += "</p></div></body></html>";
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      page.size(), page);
}

// Best effort: a browser that went away early only misses the page.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void configure_connection(int fd, std::chrono::milliseconds io_timeout) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(io_timeout).count();
  timeval tv{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Everything up to and including the first line feed, or to the end of the
// stream; never more than CALLBACK_READ_BUFFER bytes, whatever the peer sends.
std::expected<std::string, std::string> read_request_line(int fd) {
  std::string line;
  char chunk[CALLBACK_READ_BUFFER];
  while (line.size() < CALLBACK_READ_BUFFER) {
    ssize_t n = ::recv(fd, chunk, CALLBACK_READ_BUFFER - line.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      return std::unexpected(error == EAGAIN || error == EWOULDBLOCK ? std::string("timed out")
                                                                     : system_text(error));
    }
    if (n == 0) break;
    std::size_t before = line.size();
    line.append(chunk, static_cast<std::size_t>(n));
    if (auto lf = line.find('\n', before); lf != std::string::npos) {
      line.resize(lf + 1);
      break;
    }
  }
  if (line.size() >= CALLBACK_READ_BUFFER && line.back() != '\n') {
    return std::unexpected(fmt::format("request line longer than {} bytes", CALLBACK_READ_BUFFER));
  }
  if (text::utf8_lossy(line) != line) return std::unexpected("stream did not contain valid UTF-8");
  return line;
}

// Whether a Unicode White_Space character starts at `i` of a text that has
// no white space at its end.
bool space_at(std::string_view text, std::size_t i) {
  return text::trim_unicode(text.substr(i)).data() != text.data() + i;
}

std::string_view first_token(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !space_at(text, end)) ++end;
  return text.substr(0, end);
}

// The raw query of "http://127.0.0.1" + target, none when that is no URL.
std::optional<std::string> target_query(std::string_view target) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string text = "http://127.0.0.1" + std::string(target);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* query = nullptr;
  if (curl_url_get(url.get(), CURLUPART_QUERY, &query, 0) != CURLUE_OK || !query) return std::string();
  std::string out(query);
  curl_free(query);
  return out;
}

}  // namespace

core::Result<LoopbackListener> LoopbackListener::bind() {
  auto failed = [](int error) {
    return core::fail(core::AppError::msg("loopback bind failed: " + system_text(error)));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(errno);
  LoopbackListener listener(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed(errno);
  if (::listen(fd, SOMAXCONN) != 0) return failed(errno);
  return listener;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<std::uint16_t> LoopbackListener::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return core::fail(core::AppError::msg("loopback addr failed: " + system_text(errno)));
  }
  return ntohs(address.sin_port);
}

OAuthCallback parse_callback_line(std::string_view line) {
  std::string_view rest = text::trim_unicode(line);
  rest = text::trim_unicode(rest.substr(first_token(rest).size()));
  std::string_view target = first_token(rest);
  OAuthCallback callback;
  auto query = target_query(target.empty() ? std::string_view("/") : target);
  if (!query) return callback;
  for (auto& [key, value] : text::decode_query(*query)) {
    if (key == "code") {
      callback.code = text::utf8_lossy(value);
    } else if (key == "state") {
      callback.state = text::utf8_lossy(value);
    } else if (key == "error") {
      callback.error = text::utf8_lossy(value);
    }
  }
  return callback;
}

std::string result_page_response(const OAuthCallback& callback) {
  return page_response(callback.code && !callback.error);
}

core::Result<OAuthCallback> wait_for_oauth_callback(LoopbackListener listener, std::string expected_state,
                                                   const LoopbackTimings& timings) {
  const int fd = listener.fd();
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return core::fail(core::AppError::msg("listener config failed: " + system_text(errno)));
  }
  const auto& clock = *runtime::steady_clock();
  const auto deadline = clock.deadline_after(timings.deadline);
  bool foreign_callback = false;
  for (;;) {
    const auto now = clock.now();
    if (now >= deadline) {
      return core::fail(core::AppError::msg(foreign_callback ? "google_login_state_mismatch" : "google_login_timeout"));
    }
    int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) {
        return core::fail(core::AppError::msg("loopback accept failed: " + system_text(error)));
      }
      // Sleeps until a connection is pending, at most one poll interval.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      pollfd waiting{fd, POLLIN, 0};
      (void)::poll(&waiting, 1, static_cast<int>(std::min(timings.poll_interval, left).count()));
      continue;
    }
    Fd connection(accepted);
    configure_connection(connection.get(), timings.io_timeout);
    auto line = read_request_line(connection.get());
    if (!line) {
      FNK_DEBUG(log::kOauth, "loopback: ignoring connection (callback read failed: {})", line.error());
      continue;
    }
    OAuthCallback callback = parse_callback_line(*line);
    if (!callback.code && !callback.error) {
      write_all(connection.get(), kNoContent);
      continue;
    }
    if (callback.state != expected_state) {
      // Another page may aim a redirect at this port; only the browser that
      // carries our state ends the wait.
      write_all(connection.get(), page_response(false));
      foreign_callback = true;
      FNK_WARN(log::kOauth, "loopback: refused a callback whose state does not match");
      continue;
    }
    write_all(connection.get(), result_page_response(callback));
    return callback;
  }
}

}  // namespace fennick::oauth
