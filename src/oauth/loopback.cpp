#include "oauth/loopback.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/http/url.hpp"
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

std::string page(bool signed_in) {
  std::string out(kPageHead);
  out += signed_in ? "\u2713 Signed in to Fennick" : "Sign-in cancelled";
  out += "</h1><p>";
  out += signed_in ? "You can close this tab and return to the app."
                   : "You can close this tab and try again in the app.";
  out += "</p></div></body></html>";
  return out;
}

}  // namespace

namespace {

// What the handlers found, for the waiting thread.
struct Outcome {
  std::mutex mutex;
  std::condition_variable changed_cv;
  std::optional<OAuthCallback> callback;
  const httplib::Request* accepted = nullptr;  // the request that carried it
  bool answered = false;                       // and its result page has been written
  bool foreign_callback = false;
};

void serve_callbacks(httplib::Server& server, Outcome& outcome, const std::string& expected_state) {
  server.Get(".*", [&outcome, &expected_state](const httplib::Request& req, httplib::Response& res) {
    OAuthCallback callback = parse_callback_target(req.target);
    if (!callback.code && !callback.error) {
      res.status = 204;
      return;
    }
    std::lock_guard lock(outcome.mutex);
    if (callback.state != expected_state || outcome.callback) {
      // Another page may aim a redirect at this port; only the browser that
      // carries our state ends the wait.
      res.set_content(page(false), "text/html; charset=utf-8");
      outcome.foreign_callback = true;
      FNK_WARN(log::kOauth, "loopback: refused a callback whose state does not match");
      return;
    }
    res.set_content(result_page(callback), "text/html; charset=utf-8");
    outcome.callback = std::move(callback);
    outcome.accepted = &req;
    outcome.changed_cv.notify_all();
  });
  // The library calls its logger once a response has been written. Stopping
  // the server ends every open connection, so the wait holds on until then:
  // otherwise the browser could get a cut-off page instead of the result.
  server.set_logger([&outcome](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(outcome.mutex);
    if (outcome.accepted != &req) return;
    outcome.answered = true;
    outcome.changed_cv.notify_all();
  });
}

}  // namespace

core::Result<LoopbackListener> LoopbackListener::bind() {
  auto server = http::LoopbackServer::bind();
  if (!server) return core::fail(core::AppError::msg("loopback bind failed: " + server.error()));
  const int port = (*server)->port();
  return LoopbackListener(std::move(*server), port);
}

LoopbackListener::LoopbackListener(std::unique_ptr<http::LoopbackServer> server, int port)
    : server_(std::move(server)), port_(port) {}
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;

core::Result<std::uint16_t> LoopbackListener::port() const {
  if (port_ <= 0 || port_ > 65535) return core::fail(core::AppError::msg("loopback addr failed: not bound"));
  return static_cast<std::uint16_t>(port_);
}

OAuthCallback parse_callback_target(std::string_view target) {
  OAuthCallback callback;
  auto url = http::parse_url("http://127.0.0.1" + std::string(target.empty() ? "/" : target));
  if (!url) return callback;
  for (auto& [key, value] : text::decode_query(url->query)) {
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

std::string result_page(const OAuthCallback& callback) { return page(callback.code && !callback.error); }

core::Result<OAuthCallback> wait_for_oauth_callback(LoopbackListener listener, std::string expected_state,
                                                   const LoopbackTimings& timings) {
  http::LoopbackServer& server = *listener.server_;
  server.set_connection_lifetime(timings.io_timeout);
  Outcome outcome;
  serve_callbacks(server.routes(), outcome, expected_state);
  server.start();

  const auto& clock = *timings.clock;
  const auto deadline = clock.deadline_after(timings.deadline);
  std::unique_lock lock(outcome.mutex);
  (void)clock.wait_until(lock, outcome.changed_cv, deadline, [&outcome] { return outcome.callback.has_value(); });
  if (outcome.callback) {
    // A browser that went away unanswered must not cost the sign-in, so the
    // page gets at most one connection's lifetime (real time, as the
    // server's) to go out.
    (void)runtime::steady_clock()->wait_for(lock, outcome.changed_cv, timings.io_timeout,
                                            [&outcome] { return outcome.answered; });
  }
  auto callback = std::move(outcome.callback);
  const bool foreign = outcome.foreign_callback;
  lock.unlock();
  // Nothing is served after this: open connections end now, the port closes.
  server.stop();
  if (callback) return std::move(*callback);
  return core::fail(core::AppError::msg(foreign ? "google_login_state_mismatch" : "google_login_timeout"));
}

}  // namespace fennick::oauth
