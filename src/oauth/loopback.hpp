// The loopback responder at the end of Google sign-in: it takes the browser's
// redirect to http://127.0.0.1:{port}, answers it with a short result page and
// hands back the code, state and error of the redirect. Served with the same
// HTTP server library as the media origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "platform/http/loopback_server.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::oauth {

// Cap on the request target; a longer one is refused.
inline constexpr std::size_t CALLBACK_READ_BUFFER = 8192;

struct LoopbackTimings {
  std::chrono::milliseconds deadline{std::chrono::seconds(180)};  // the whole wait
  std::chrono::milliseconds io_timeout{std::chrono::seconds(5)};  // the whole life of one connection
  // What the deadline is measured on; connections live on real time.
  runtime::SteadyClockPtr clock = runtime::steady_clock();
};

struct OAuthCallback {
  std::optional<std::string> code;
  std::string state;  // empty when the redirect carried none
  std::optional<std::string> error;
};

// The loopback server bound to 127.0.0.1 at a port the system picked, not yet
// serving. Dropping it (or the end of the wait) closes the port.
class LoopbackListener {
 public:
  // Msg "loopback bind failed: {}".
  static core::Result<LoopbackListener> bind();

  LoopbackListener(LoopbackListener&&) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) noexcept;
  ~LoopbackListener();

  // Msg "loopback addr failed: {}".
  core::Result<std::uint16_t> port() const;


 private:
  friend core::Result<OAuthCallback> wait_for_oauth_callback(LoopbackListener, std::string, const LoopbackTimings&);
  explicit LoopbackListener(std::unique_ptr<http::LoopbackServer> server, int port);
  std::unique_ptr<http::LoopbackServer> server_;
  int port_ = 0;
};

// The code, state and error of a request target ("/?code=..&state=.."), read
// as a URL on 127.0.0.1; values are form-decoded, the last occurrence of a
// key wins, invalid UTF-8 is replaced.
OAuthCallback parse_callback_target(std::string_view target);

// The page the browser gets for a callback: the success page when it has a
// code and no error, else the cancelled page.
std::string result_page(const OAuthCallback& callback);

// Serves the browser's requests until one carries a code or an error
// together with `expected_state`, answers it with the result page and
// returns it; closes the port on every return. A request with a code or an
// error but another state gets the cancelled page and waiting goes on, so
// nothing but the browser that started this sign-in can end it. A request
// without code and error (the site icon) gets 204. Several connections are
// served at once, each for at most io_timeout, so a slow peer can neither
// hold the port nor the deadline. At the deadline: Msg
// "google_login_state_mismatch" when only foreign callbacks came, else
// "google_login_timeout". Blocks; run it on the blocking pool.
core::Result<OAuthCallback> wait_for_oauth_callback(LoopbackListener listener, std::string expected_state,
                                                   const LoopbackTimings& timings = {});

}  // namespace fennick::oauth
