// The loopback responder: what each request gets, what ends the wait, and
// that nothing but the right callback, within the deadline, does.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <sstream>

#include "oauth/loopback.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/clock.hpp"
#include "support/slow_peer.hpp"

namespace fennick::oauth {
namespace {

using namespace std::chrono_literals;
using testkit::connect_to;

// Speaks raw HTTP over sockets to the loopback responder. The fixture binds a listener and runs
// the wait on another thread, handing back the port and a future; a test then sends requests to
// the port, reads each answer until the connection closes, and takes the outcome from the future.
// A callback with the expected state ends the wait, while other requests are answered and leave it
// running until the deadline. Log output goes to a stream that tests can search. The last test
// checks the parsing of callback targets without a socket.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything the responder writes until it closes (a reset ends it too).
std::string read_to_end(int fd) {
  // Takes over the descriptor: it is closed below, so callers must not use it again. The read
  // blocks until the other side closes.
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Returns once the responder has closed the connection, so a test that goes on from here knows its
// request was answered.
std::string roundtrip(std::uint16_t port, std::string_view request) {
  int fd = connect_to(port);
  EXPECT_GE(fd, 0);
  send_all(fd, request);
  return read_to_end(fd);
}

// Skips the four bytes of the blank line. The response has to contain one; otherwise the search
// result wraps round and the cut lands in the wrong place.
std::string body_of(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }
// Keeps the line break of the last header, so a search for "Connection: close\r\n" works wherever
// that header stands.
std::string head_of(const std::string& response) { return response.substr(0, response.find("\r\n\r\n") + 2); }

// A connection that sends a callback one byte at a time, for as long as it is let.
struct SlowPeer : testkit::SlowPeer {
  // The state is the one its tests wait for, but the blank line that ends a request is missing.
  // However many bytes arrive, this never becomes a callback.
  explicit SlowPeer(std::uint16_t port) : testkit::SlowPeer(port, "GET /?code=slow&state=abc HTTP/1.1\r\n") {}
};

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink writes to lines by reference, and the wait logs from another thread, hence the
    // locking sink. TearDown resets the log before the stream is destroyed.
    log::install(log::Options{"debug", false, std::make_shared<spdlog::sinks::ostream_sink_mt>(lines)});
  }
  void TearDown() override { log::reset_for_tests(); }

  // The future comes from std::async, so destroying it blocks until the wait ends. A test that
  // leaves early can therefore take up to the deadline to finish.
  struct Running {
    std::uint16_t port = 0;
    std::future<core::Result<OAuthCallback>> result;
  };

  // Connections live for seconds, so that a starved test still reads its
  // answer; the slow peers are ended by the end of the wait, not by that.
  Running start(std::string expected_state, std::chrono::milliseconds deadline = 10s,
                runtime::SteadyClockPtr clock = runtime::steady_clock()) {
    // Bound here and not on the other thread, so the port is known and accepts connections as soon
    // as start returns.
    auto listener = LoopbackListener::bind();
    EXPECT_TRUE(listener.has_value());
    auto port = listener->port();
    EXPECT_TRUE(port.has_value());
    LoopbackTimings timings{deadline, 5s, std::move(clock)};
    // std::launch::async matters: a deferred task would not run until get(), and the request sent
    // before that would hang. The listener moves into the task and on into the wait, so the port
    // closes with it; the lambda is mutable for that second move.
    return Running{*port, std::async(std::launch::async, [l = std::move(*listener), expected_state, timings]() mutable {
                     return wait_for_oauth_callback(std::move(l), expected_state, timings);
                   })};
  }

  std::ostringstream lines;
};

TEST_F(LoopbackTest, CallbacksAndWhatTheBrowserSees) {
  struct Case {
    std::string request;
    std::string expected_state;
    // Follows the error and not the code: a callback with both "code=xyz" and "error=server_error"
    // shows the cancelled page.
    bool success_page;
    std::optional<std::string> code;
    std::string state;
    std::optional<std::string> error;
  };
  // The less plain rows: an empty code still counts as a code; of two states the last one wins, so
  // "one" then "two" matches "two"; the path does not matter; a byte that is not UTF-8 (%FF)
  // becomes the replacement character; and a missing state equals an expected empty one.
  const Case cases[] = {
      {"GET /?state=abc&code=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "abc", true, "xyz", "abc", std::nullopt},
      {"GET /?error=access_denied&state=abc HTTP/1.1\r\n\r\n", "abc", false, std::nullopt, "abc", "access_denied"},
      {"GET /?code=xyz&error=server_error&state=abc HTTP/1.1\r\n\r\n", "abc", false, "xyz", "abc", "server_error"},
      {"GET /?code=&state=abc HTTP/1.1\r\n\r\n", "abc", true, "", "abc", std::nullopt},
      {"GET /?state=one&state=two&code=a+b%2Fc HTTP/1.1\r\n\r\n", "two", true, "a b/c", "two", std::nullopt},
      {"GET /done?code=1&state=abc HTTP/1.1\r\n\r\n", "abc", true, "1", "abc", std::nullopt},
      {"GET /?code=%FF&state=abc HTTP/1.1\r\n\r\n", "abc", true, "\xEF\xBF\xBD", "abc", std::nullopt},
      {"GET /?code=q HTTP/1.1\r\n\r\n", "", true, "q", "", std::nullopt},  // no state
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // A callback ends its wait and closes the port, so every case needs a fresh responder.
    auto running = start(c.expected_state);
    std::string response = roundtrip(running.port, c.request);
    auto result = running.result.get();
    // An error reported by the browser is still a successful result here: "access_denied" arrives
    // in the callback's error field, not as a failed wait.
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result->code, c.code);
    EXPECT_EQ(result->state, c.state);
    EXPECT_EQ(result->error, c.error);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_NE(head_of(response).find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(head_of(response).find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(body_of(response).find(c.success_page ? "<h1>\u2713 Signed in to Fennick</h1>"
                                                    : "<h1>Sign-in cancelled</h1>"),
              std::string::npos);
    EXPECT_LT(connect_to(running.port), 0) << "the port must be closed once the callback is taken";
  }
}

TEST_F(LoopbackTest, SuccessPageBytes) {
  auto running = start("s");
  std::string response = roundtrip(running.port, "GET /?code=c&state=s HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(running.result.get());
  const std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Fennick</title><meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\"><style>html,body{height:100%;margin:0}"
      "body{background:#0A0A0A;color:#f5f5f5;font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,"
      "sans-serif;display:flex;align-items:center;justify-content:center}.card{text-align:center;padding:32px "
      "40px;background:#161616;border-radius:16px;border:1px solid #262626;max-width:360px}h1{font-size:19px;"
      "margin:0 0 8px}p{margin:0;color:#a3a3a3;font-size:14px;line-height:1.5}</style></head><body><div "
      "class=\"card\"><h1>\u2713 Signed in to Fennick</h1><p>You can close this tab and return to the app.</p>"
      "</div></body></html>";
  EXPECT_EQ(body_of(response), page);
  // The length counts bytes, not characters: the check mark in the heading takes three in UTF-8.
  EXPECT_NE(head_of(response).find("Content-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos)
      << response;
}

TEST_F(LoopbackTest, RequestsWithoutACallbackGetNoContentAndTheWaitGoesOn) {
  auto running = start("abc");
  // A state without a code or an error is no callback, even when the state is right.
  for (const char* request : {"GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /?state=abc HTTP/1.1\r\n\r\n"}) {
    std::string response = roundtrip(running.port, request);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 204 No Content\r\n")) << response;
    EXPECT_EQ(body_of(response), "");
  }
  // Asks without blocking: a timeout means that the result is not there yet, so the wait is still
  // on.
  EXPECT_EQ(running.result.wait_for(0s), std::future_status::timeout);
  roundtrip(running.port, "GET /?code=ok&state=abc HTTP/1.1\r\n\r\n");
  auto result = running.result.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->code, "ok");
}

// A peer that never finishes its request (a speculative pre-connection, or one
// byte every while) holds neither the callback nor the deadline.
TEST_F(LoopbackTest, SlowPeersHoldNeitherTheCallbackNorTheDeadline) {
  auto running = start("abc");
  // Connected before the real callback, so a responder that served one connection at a time would
  // get stuck on it.
  int silent = connect_to(running.port);
  {
    SlowPeer slow(running.port);
    std::string answer = roundtrip(running.port, "GET /?code=ok&state=abc HTTP/1.1\r\n\r\n");
    EXPECT_NE(answer.find("Signed in"), std::string::npos) << answer;
    auto result = running.result.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, "ok");
    // The end of the wait closes this connection. read_to_end also closes the test's own
    // descriptor.
    EXPECT_EQ(read_to_end(silent), "") << "ended with the wait, unanswered";
  }

  // The 200 ms deadline is far below the five seconds a connection may live, so it is the deadline
  // that ends this wait. Bytes that keep coming do not extend it.
  auto quiet = start("abc", 200ms);
  SlowPeer dribbling(quiet.port);
  auto timed_out = quiet.result.get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().to_string(), "google_login_timeout");
}

TEST_F(LoopbackTest, ACallbackWithAnotherStateNeverEndsTheWait) {
  auto running = start("right");
  std::string refused = roundtrip(running.port, "GET /?code=stolen&state=wrong HTTP/1.1\r\n\r\n");
  // The browser gets a page, unlike the 204 for unrelated requests, but the wait treats both alike
  // and goes on.
  EXPECT_NE(body_of(refused).find("Sign-in cancelled"), std::string::npos);
  roundtrip(running.port, "GET /?error=access_denied HTTP/1.1\r\n\r\n");  // no state: not ours either
  EXPECT_EQ(running.result.wait_for(0s), std::future_status::timeout);
  roundtrip(running.port, "GET /?code=mine&state=right HTTP/1.1\r\n\r\n");
  auto result = running.result.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->code, "mine");
  EXPECT_NE(lines.str().find("WARN fennick_desktop_lib::oauth: loopback: refused a callback whose state does not match"),
            std::string::npos);
}

TEST_F(LoopbackTest, TheDeadlineEndsTheWaitAndClosesThePort) {
  auto quiet = start("abc", 200ms);
  auto timed_out = quiet.result.get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().to_string(), "google_login_timeout");
  EXPECT_LT(connect_to(quiet.port), 0);

  // The deadline passes only once the foreign callback has had its page.
  auto clock = std::make_shared<runtime::ManualSteadyClock>();
  auto foreign = start("abc", 300ms, clock);
  roundtrip(foreign.port, "GET /?code=x&state=other HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(clock->await_waiting(1, 20s));
  clock->advance(300ms);
  // The same deadline without a callback gives "google_login_timeout"; having refused one with a
  // foreign state changes the error to the mismatch.
  auto mismatch = foreign.result.get();
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().to_string(), "google_login_state_mismatch");
  EXPECT_LT(connect_to(foreign.port), 0);
}

TEST(CallbackTargetTest, TargetsAndTheirParameters) {
  struct Case {
    std::string target;
    std::optional<std::string> code;
    std::string state;
    std::optional<std::string> error;
  };
  // Parsing does not judge the state, it just reports it. No code and an empty code differ: "/"
  // has none, while "/?code" has an empty one. Repeated keys keep the last value, so
  // "code=1&code=2" gives "2".
  const Case cases[] = {
      {"/", std::nullopt, "", std::nullopt},
      {"", std::nullopt, "", std::nullopt},
      {"/?code=1&code=2&state=s&other=x", "2", "s", std::nullopt},
      {"/cb?error=a%20b&state=%E2%9C%93", std::nullopt, "\u2713", "a b"},
      {"/?code", "", "", std::nullopt},
      {"/?code=a+b%2Fc&state=%FF", "a b/c", "\xEF\xBF\xBD", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto callback = parse_callback_target(c.target);
    EXPECT_EQ(callback.code, c.code);
    EXPECT_EQ(callback.state, c.state);
    EXPECT_EQ(callback.error, c.error);
  }
}

}  // namespace
}  // namespace fennick::oauth
