// The engine's pure rules, as tables: slot count, retry classification and
// back-off, throttle, speed, the multipart plan, saved parts, ETags, content types.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "upload/rules.hpp"

namespace fennick::upload {
namespace {

using namespace std::chrono_literals;
using core::AppError;

TEST(UploadRulesTest, ConcurrencyFromTheEnvironmentText) {
  struct Case {
    std::optional<std::string_view> raw;
    std::uint32_t slots;
  } cases[] = {
      {std::nullopt, 16}, {"8", 8},   {" 12 ", 12}, {"+4", 4},        {"0", 1},
      {"32", 32},         {"500", 32}, {"-1", 16},  {"4.5", 16},      {"four", 16},
      {"", 16},           {"+", 16},   {"1234567890123456789012345", 16}, {"1 2", 16},
      {"\u00a07\u2003", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_upload_concurrency(c.raw), c.slots) << (c.raw ? *c.raw : "unset");
  }
}

http::Error transport(http::ErrorKind kind) { return http::Error{kind, "x", {}}; }

TEST(UploadRulesTest, WhichFailuresAreRetried) {
  struct Case {
    AppError error;
    bool retried;
  };
  Case cases[] = {
      {AppError::transient("stall"), true},
      {AppError::backend(429, ""), true},
      {AppError::backend(500, ""), true},
      {AppError::backend(599, ""), true},
      {AppError::backend(404, ""), false},
      {AppError::backend(403, ""), false},
      {AppError::backend(600, ""), false},
      {AppError::http(transport(http::ErrorKind::Timeout)), true},
      {AppError::http(transport(http::ErrorKind::Connect)), true},
      {AppError::http(transport(http::ErrorKind::Request)), true},
      {AppError::http(transport(http::ErrorKind::Body)), false},
      {AppError::http(transport(http::ErrorKind::Decode)), false},
      {AppError::http(transport(http::ErrorKind::Builder)), false},
      {AppError::auth_expired(), false},
      {AppError::forbidden("no"), false},
      {AppError::msg("x"), false},
      {AppError::io(std::make_error_code(std::errc::io_error), "early eof"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_retryable(c.error), c.retried) << c.error.debug();
}

TEST(UploadRulesTest, RetryDelayTakesTheServicesHintElseDoubles) {
  struct Case {
    std::string body;
    std::uint32_t attempt;
    std::uint64_t delay;
  } hinted[] = {
      {R"({"detail":{"retry_after_seconds":0}})", 0, 1},
      {R"({"retry_after_seconds":1000})", 0, 300},
      {R"({"detail":"slow down","retry_after_seconds":12})", 3, 12},
      {R"({"detail":{"retry_after_seconds":-5},"retry_after_seconds":7})", 0, 7},
      {R"({"retry_after_seconds":-5})", 2, 20},
      {R"({"retry_after_seconds":2.5})", 1, 10},
      {"not json", 0, 5},
      {R"([1,2])", 0, 5},
  };
  for (const auto& c : hinted) {
    EXPECT_EQ(retry_delay_seconds(AppError::backend(429, c.body), c.attempt), c.delay) << c.body;
  }
  const std::uint64_t doubling[] = {5, 10, 20, 40, 80, 160, 300, 300, 300};
  for (std::uint32_t attempt = 0; attempt < std::size(doubling); ++attempt) {
    EXPECT_EQ(retry_delay_seconds(AppError::transient("x"), attempt), doubling[attempt]) << attempt;
  }
  EXPECT_EQ(retry_delay_seconds(AppError::transient(R"({"retry_after_seconds":1})"), 0), 5u);
  // A body nested beyond the strict reader's limit is not read, just like one that is not JSON.
  std::string deep(100000, '[');
  EXPECT_EQ(retry_delay_seconds(AppError::backend(503, deep), 1), 10u);
}

TEST(UploadRulesTest, ThrottleLetsOneUnforcedEventThroughPerInterval) {
  const auto t0 = std::chrono::steady_clock::time_point(1h);
  ProgressThrottle throttle(t0, 250ms);
  EXPECT_TRUE(throttle.admit(t0, false));  // the first is never held back
  EXPECT_FALSE(throttle.admit(t0 + 100ms, false));
  EXPECT_TRUE(throttle.admit(t0 + 110ms, true));  // forced, and the window starts again
  EXPECT_FALSE(throttle.admit(t0 + 300ms, false));
  EXPECT_TRUE(throttle.admit(t0 + 360ms, false));  // exactly 250 ms is enough
}

TEST(UploadRulesTest, SendRateIsTheBytesOfTheLastSecondsOfSendingOverThoseSeconds) {
  using T = SendRate::TimePoint;
  const T t0{};
  struct Sent {
    double from, to;  // seconds after t0
    std::uint64_t mib;
  };
  auto at = [&](double s) { return t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s)); };
  const struct {
    std::string name;
    std::vector<Sent> sent;
    double mbps;
  } cases[] = {
      {"nothing sent", {}, 0.0},
      {"one file", {{0, 2, 10}}, 5.0},
      // Overlapping transfers add up: the link carried both at once.
      {"two at once", {{0, 2, 10}, {0, 2, 10}}, 10.0},
      {"overlapping", {{0, 2, 10}, {1, 3, 10}}, 20.0 / 3},
      // Requests to the service and idle time between files are no sending time.
      {"a gap between", {{0, 1, 5}, {11, 12, 5}}, 5.0},
      // Only the last 5 s of sending count, a long transfer with its share in them.
      {"longer than the window", {{0, 10, 100}, {10, 11, 1}}, 41.0 / 5},
      {"old transfers drop out", {{0, 1, 100}, {100, 105, 5}}, 1.0},
      {"nothing in a transfer", {{0, 1, 0}}, 0.0},
  };
  for (const auto& c : cases) {
    SendRate rate;
    for (const Sent& s : c.sent) rate.record(at(s.from), at(s.to), s.mib << 20);
    EXPECT_NEAR(rate.mbps(), c.mbps, 1e-6) << c.name;
  }
}

TEST(UploadRulesTest, SpeedAverageWeighsNewSamples) {
  SpeedAverage speed;
  EXPECT_EQ(speed.mbps(), 0.0);
  speed.record(10 << 20, 2s);
  EXPECT_DOUBLE_EQ(speed.mbps(), 5.0);
  speed.record(20 << 20, 1s);
  EXPECT_DOUBLE_EQ(speed.mbps(), 9.5);
  speed.record(0, 1s);
  speed.record(1 << 20, 0s);
  EXPECT_DOUBLE_EQ(speed.mbps(), 9.5);
}

TEST(UploadRulesTest, MultipartPlanMustCoverTheFile) {
  constexpr std::uint64_t MiB = 1 << 20;
  // Only the cover is looked at here; the limits have their own test.
  const PlanLimits any{std::numeric_limits<std::uint32_t>::max(), 1};
  auto plan_parts = [&](std::uint64_t size, std::uint64_t part_size, std::uint32_t count) {
    return upload::plan_parts(size, part_size, count, any);
  };
  auto parts = plan_parts(200 * MiB, 64 * MiB, 4);
  ASSERT_TRUE(parts) << parts.error();
  std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> got;
  for (const auto& p : *parts) got.emplace_back(p.number, p.offset, p.length);
  EXPECT_EQ(got, (decltype(got){{1, 0, 67108864}, {2, 67108864, 67108864}, {3, 134217728, 67108864},
                                 {4, 201326592, 8388608}}));

  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Refused {
    std::uint64_t size, part_size;
    std::uint32_t count;
  } refused[] = {
      {100, 0, 5},            // no part size
      {100, 10, 0},           // no parts
      {100, 10, 9},           // ends before the file does
      {100, 10, 11},          // an empty part past the end
      {0, 10, 1},             // nothing to cover
      {100, kMax, 2},         // (count - 1) * size overflows
      {kMax, kMax / 2, 4},    // so does the start of the last part
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(plan_parts(r.size, r.part_size, r.count)) << r.size << " " << r.part_size << " " << r.count;
  }
  // A product beyond 64 bits still covers the file when the earlier parts do not reach its end.
  auto wide = plan_parts(100, kMax, 1);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->front().length, 100u);
  auto exact = plan_parts(100, 10, 10);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->back().offset, 90u);
  EXPECT_EQ(exact->back().length, 10u);
}

TEST(UploadRulesTest, MultipartPlanWithinStorageLimits) {
  constexpr std::uint64_t MiB = 1 << 20;
  constexpr std::uint64_t GiB = 1024 * MiB;
  struct Case {
    std::uint64_t size, part_size;
    std::uint32_t count;
    std::string error;  // empty: accepted
  } cases[] = {
      {10000 * 5 * MiB, 5 * MiB, 10000, ""},
      {10001 * 5 * MiB, 5 * MiB, 10001,
       "the service's multipart plan (10001 parts of 5242880 bytes) is refused: more than 10000 parts"},
      // 1-byte parts of a 4 GiB file: refused before a record per part is reserved.
      {4 * GiB, 1, 0xffffffffu,
       "the service's multipart plan (4294967295 parts of 1 bytes) is refused: more than 10000 parts"},
      {65 * MiB, 1, 68157440,
       "the service's multipart plan (68157440 parts of 1 bytes) is refused: more than 10000 parts"},
      {12 * MiB, 4 * MiB, 3,
       "the service's multipart plan (3 parts of 4194304 bytes) is refused: parts under 5242880 bytes"},
      {11 * MiB, 5 * MiB, 3, ""},  // the last part may be short
      {3 * MiB, 3 * MiB, 1, ""},   // and so may a lone one
  };
  for (const auto& c : cases) {
    auto parts = plan_parts(c.size, c.part_size, c.count);
    if (c.error.empty()) {
      ASSERT_TRUE(parts) << parts.error();
      EXPECT_EQ(parts->size(), c.count);
    } else {
      ASSERT_FALSE(parts) << c.count;
      EXPECT_EQ(parts.error(), c.error);
    }
  }
}

TEST(UploadRulesTest, PartProgressSteps) {
  std::vector<int> ten, three;
  for (std::size_t done = 1; done <= 10; ++done) ten.push_back(multipart_pct(done, 10));
  for (std::size_t done = 1; done <= 3; ++done) three.push_back(multipart_pct(done, 3));
  EXPECT_EQ(ten, (std::vector<int>{27, 35, 42, 50, 57, 65, 72, 80, 87, 95}));
  EXPECT_EQ(three, (std::vector<int>{45, 70, 95}));
  EXPECT_EQ(multipart_pct(0, 0), 20);
}

TEST(UploadRulesTest, SavedPartsRoundTripAndRefuseOtherShapes) {
  std::vector<CompletedPart> parts{{1, "\"abc\""}, {2, "plain"}};
  EXPECT_EQ(saved_parts_json(parts), R"([[1,"\"abc\""],[2,"plain"]])");
  EXPECT_EQ(parse_saved_parts(saved_parts_json(parts)), parts);
  EXPECT_EQ(saved_parts_json({}), "[]");
  EXPECT_EQ(parse_saved_parts(" [] \n"), std::vector<CompletedPart>{});
  EXPECT_EQ(parse_saved_parts("[[4294967295,\"e\"]]")->front().part_number, 4294967295u);
  for (std::string_view bad : {R"([{"part_number":1,"etag":"e"}])", R"([[1,"e"]] x)", R"([[1]])",
                               R"([[1,"e",3]])", R"([[-1,"e"]])", R"([[1.5,"e"]])", R"([[4294967296,"e"]])",
                               R"([["1","e"]])", R"({})", ""}) {
    EXPECT_FALSE(parse_saved_parts(bad)) << bad;
  }
}

TEST(UploadRulesTest, UsableEtags) {
  EXPECT_EQ(usable_etag("\"q\""), "\"q\"");
  EXPECT_EQ(usable_etag(""), "");
  EXPECT_EQ(usable_etag("a\tb"), "a\tb");
  EXPECT_FALSE(usable_etag(std::nullopt));
  EXPECT_FALSE(usable_etag("caf\xc3\xa9"));
  EXPECT_FALSE(usable_etag("a\nb"));

}

}  // namespace
}  // namespace fennick::upload
