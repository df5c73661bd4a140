// The loopback responder at the end of Google sign-in: it takes the browser's
// redirect to http://127.0.0.1:{port}, answers it with a short result page and
// hands back the code, state and error of the redirect.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace fennick::oauth {

// Cap on the request line; a longer one is dropped unanswered.
inline constexpr std::size_t CALLBACK_READ_BUFFER = 8192;

struct LoopbackTimings {
  std::chrono::milliseconds deadline{std::chrono::seconds(180)};  // the whole wait
  std::chrono::milliseconds poll_interval{120};                   // between accept attempts
  std::chrono::milliseconds io_timeout{std::chrono::seconds(5)};  // read, and write, of one connection
};

struct OAuthCallback {
  std::optional<std::string> code;
  std::string state;  // empty when the redirect carried none
  std::optional<std::string> error;
};

// A TCP socket listening on 127.0.0.1 at a port the system picked. Closing
// it (dropping the object) refuses every later connection.
class LoopbackListener {
 public:
  // Msg "loopback bind failed: {}".
  static core::Result<LoopbackListener> bind();

  LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // Msg "loopback addr failed: {}".
  core::Result<std::uint16_t> port() const;
  int fd() const { return fd_; }

 private:
  explicit LoopbackListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The code, state and error of one request line ("GET /?code=..&state=.. HTTP/1.1"):
// the second token is the target, read as a URL on 127.0.0.1; values are
// form-decoded, the last occurrence of a key wins, invalid UTF-8 is replaced.
OAuthCallback parse_callback_line(std::string_view line);

// The whole response the browser gets for a callback: the success page when
// it has a code and no error, else the cancelled page.
std::string result_page_response(const OAuthCallback& callback);

// Serves the browser's requests one at a time until one carries a code or an
// error together with `expected_state`, answers it with the result page and
// returns it; closes the listener on every return. A request with a code or
// an error but another state gets the cancelled page and waiting goes on, so
// nothing but the browser that started this sign-in can end it. A request
// without code and error (the site icon) gets 204. At the deadline: Msg
// "google_login_state_mismatch" when only foreign callbacks came, else
// "google_login_timeout". Listener failures: "listener config failed: {}",
// "loopback accept failed: {}". Blocks; run it on the blocking pool.
core::Result<OAuthCallback> wait_for_oauth_callback(LoopbackListener listener, std::string expected_state,
                                                   const LoopbackTimings& timings = {});

}  // namespace fennick::oauth
