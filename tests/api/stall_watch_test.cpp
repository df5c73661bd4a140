// The stall watch: its counting with the real limits, and transfers to a
// stand-in that stops reading or keeps its answer back (limits shortened).
#include <regex>

#include "api/stall_watch.hpp"
#include "api_fixture.hpp"
#include "support/log_capture.hpp"
#include "upload/transfer.hpp"

namespace fennick::api {
namespace {

using namespace std::chrono_literals;

using testing::ApiTest;
using standin::Fault;

const StallLimits kReal{STALL_TICK, STALL_LIMIT_SENDING, STALL_LIMIT_WAITING};

// Ticks with the same reading until the watch gives up; how many ticks it took.
int ticks_until_stall(StallWatch& watch, std::uint64_t reading, std::string* message) {
  for (int tick = 1; tick < 1000; ++tick) {
    if (auto stalled = watch.tick(reading)) {
      *message = *stalled;
      return tick;
    }
  }
  return -1;
}

TEST(StallWatch, CountsStalledTicksAgainstTheLimitThatApplies) {
  std::string message;
  StallWatch sending(kReal, 5242880);
  EXPECT_EQ(sending.tick(1048576), std::nullopt);
  EXPECT_EQ(ticks_until_stall(sending, 1048576, &message), 4);
  EXPECT_EQ(message, "transfer stalled: no progress for 60s after 1048576 of 5242880 bytes");
  EXPECT_EQ(core::AppError::transient(message).to_string(),
            "transient: transfer stalled: no progress for 60s after 1048576 of 5242880 bytes");

  StallWatch waiting(kReal, 5242880);
  EXPECT_EQ(waiting.tick(5242880), std::nullopt);
  EXPECT_EQ(ticks_until_stall(waiting, 5242880, &message), 20);
  EXPECT_EQ(message, "transfer stalled: no progress for 300s after 5242880 of 5242880 bytes");

  StallWatch empty(kReal, 0);
  EXPECT_EQ(ticks_until_stall(empty, 0, &message), 20) << "a total of 0 waits for the answer from the start";

  StallWatch creeping(kReal, 100);
  for (std::uint64_t reading = 1; reading < 50; ++reading) {
    EXPECT_EQ(creeping.tick(reading), std::nullopt);
    EXPECT_EQ(creeping.tick(reading), std::nullopt);
    EXPECT_EQ(creeping.tick(reading), std::nullopt);  // three still ticks, then one byte: never a stall
  }
}

// A body of `total` bytes made up as it is read.
http::Request upload(const std::string& url, std::uint64_t total) {
  http::Request r("PUT", url);
  auto produced = std::make_shared<std::uint64_t>(0);
  r.stream_body(
      [produced, total](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - *produced));
        std::fill_n(buffer.begin(), n, 'p');
        *produced += n;
        return n;
      },
      total);
  r.header("Content-Type", "application/octet-stream");
  return r;
}

constexpr std::uint64_t kBig = std::uint64_t{256} << 20;  // more than every socket buffer between us

TEST_F(ApiTest, ATransferToAServerThatStopsReadingEndsAsTransient) {
  server.route("PUT", "/bucket/.*", [](const standin::Request&) { return standin::Response::empty(200); });
  server.fault("PUT", "/bucket/.*", Fault{.stop_reading_after = 64 * 1024});
  // The sending limit also covers connecting and the first bytes: long
  // enough that a slow start on a loaded machine is no stall.
  auto timings = testing::test_timings();
  timings.stall_limit_sending = 500ms;
  auto patient = make_client(timings);
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto answer = upload::send_with_stall_watch(*patient, upload(server.base_url() + "/bucket/k", kBig), counter, kBig);
  server.release_stalled();
  ASSERT_FALSE(answer.has_value());
  ASSERT_TRUE(answer.error().is(core::AppError::Kind::Transient)) << answer.error().to_string();
  std::smatch m;
  const std::string text = answer.error().to_string();
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(transient: transfer stalled: no progress for (\d+)s after (\d+) of (\d+) bytes)")))
      << text;
  const std::uint64_t sent = std::stoull(m[2]);
  EXPECT_GE(sent, 64u * 1024);
  EXPECT_LT(sent, kBig);
  EXPECT_EQ(text, "transient: " + stall_message(timings.stall_limit_sending, sent, kBig));
}

TEST_F(ApiTest, AnAnswerThatNeverComesEndsAfterTheWaitingLimit) {
  server.route("PUT", "/bucket/.*", [](const standin::Request&) { return standin::Response::empty(200); });
  server.fault("PUT", "/bucket/.*", Fault{.delay = 10s});
  // Only the wait for the answer is short: connecting and handing over the
  // body may take a loaded machine a while.
  auto timings = testing::test_timings();
  timings.stall_limit_sending = 5s;
  auto patient = make_client(timings);
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto answer = upload::send_with_stall_watch(*patient, upload(server.base_url() + "/bucket/k", 1000), counter, 1000);
  server.release_stalled();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().to_string(), "transient: " + stall_message(timings.stall_limit_waiting, 1000, 1000));
}

TEST_F(ApiTest, AnAnswerBeforeTheLimitIsReturnedWhateverItsStatus) {
  server.route("PUT", "/bucket/.*", [](const standin::Request&) { return standin::Response::text(500, "storage down"); });
  // The program's own limits: a loaded machine must not pass for a stall here.
  auto patient = make_client(Timings{});
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto answer = upload::send_with_stall_watch(*patient, upload(server.base_url() + "/bucket/k", 4 << 20), counter, 4 << 20);
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string();
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(counter->load(), 4u << 20);
  auto seen = server.requests_to("PUT", "/bucket/k");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
  EXPECT_EQ(seen[0].header("x-client"), "fennick-app-desktop/" FENNICK_VERSION);
}

TEST_F(ApiTest, ATransportFailureIsANetworkErrorAtOnce) {
  // The program's own limits: on a loaded machine a refused connection may
  // take longer than the test's short stall limits to be reported.
  auto patient = make_client(Timings{});
  auto answer = upload::send_with_stall_watch(*patient, upload("http://127.0.0.1:1/bucket/k", 10), nullptr, 10);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().http_error()->is_connect()) << answer.error().to_string();
}

// Presigned URLs carry their credential in the query; it must surface in no
// error text and no log line, whatever goes wrong.
TEST_F(ApiTest, APresignedQueryAppearsInNoErrorTextAndNoLogLine) {
  const std::string marker = "SECRET-MARKER-91c2";
  const std::string query = "?X-Amz-Credential=" + marker + "&X-Amz-Signature=" + marker;
  testkit::LogCapture capture;

  std::vector<std::string> texts;
  server.route("PUT", "/bucket/.*", [](const standin::Request&) { return standin::Response::empty(200); });
  server.fault("PUT", "/bucket/stall", Fault{.stop_reading_after = 1024});
  auto stalled = upload::send_with_stall_watch(*client, upload(server.base_url() + "/bucket/stall" + query, kBig), nullptr, kBig);
  server.release_stalled();
  texts.push_back(stalled ? "answered" : stalled.error().to_string());
  auto refused = upload::send_with_stall_watch(*client, upload("http://127.0.0.1:1/bucket/k" + query, 10), nullptr, 10);
  texts.push_back(refused ? "answered" : refused.error().to_string());

  auto timings = testing::test_timings();
  timings.request_timeout = 50ms;
  auto impatient = make_client(timings);
  impatient->store_session_tokens(marker, std::nullopt);  // a token is a secret too
  server.fault("GET", "/slow", Fault{.delay = 10s});
  auto slow = impatient->send_json({.path = "/slow" + query});
  server.release_stalled();
  texts.push_back(slow ? "answered" : slow.error().to_string());
  auto debug = slow ? std::string() : slow.error().debug();

  const std::string logged = capture.finish();
  for (const auto& text : texts) {
    EXPECT_NE(text, "answered");
    EXPECT_EQ(text.find(marker), std::string::npos) << text;
  }
  EXPECT_EQ(debug.find(marker), std::string::npos) << debug;
  EXPECT_EQ(logged.find(marker), std::string::npos) << logged;
}

// Every tick also reports progress to the caller: what was handed over, of the total.
TEST_F(ApiTest, EveryTickReportsTheBytesHandedOver) {
  server.route("PUT", "/bucket/.*", [](const standin::Request&) { return standin::Response::empty(200); });
  server.fault("PUT", "/bucket/.*", Fault{.delay = 10s});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto answer = upload::send_with_stall_watch(*client, upload(server.base_url() + "/bucket/k", 1000), nullptr, 1000,
                                              [&](std::uint64_t sent, std::uint64_t total) {
                                                seen.emplace_back(sent, total);
                                              });
  server.release_stalled();
  ASSERT_FALSE(answer.has_value());
  // One report a tick, the last one being the reading the watch gave up on.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (const auto& [sent, total] : seen) EXPECT_EQ(total, 1000u);
  EXPECT_NE(answer.error().to_string().find(" after " + std::to_string(seen.back().first) + " of 1000 bytes"),
            std::string::npos)
      << answer.error().to_string();
}

}  // namespace
}  // namespace fennick::api
