// Library totals: the profile as a floor under the per-event sums, at most
// 200 events read with at most 8 reads in flight, and an error (not zeros)
// when the event list itself, or every event's statistics, cannot be read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/data_fixture.hpp"
#include "data/storage_usage.hpp"
#include "standin/signin_routes.hpp"

namespace fennick::data {
namespace {

class StorageUsageTest : public DataFixture {
 protected:
  // Every event's statistics answer `body`; the reads in flight are counted.
  void stats_answer(std::string body) {
    server.route("GET", "/events/([^/]+)/stats", [this, body](const standin::Request&) {
      int now = ++in_flight;
      for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
      ++reads;
      // Long enough for the reads to overlap, so the bound is really tested.
      std::this_thread::sleep_for(5ms);
      --in_flight;
      return standin::Response{200, body, "application/json", {}};
    });
  }
  void add_events(int count) {
    for (int i = 0; i < count; ++i) add_event(Json{{"name", "E" + std::to_string(i)}});
  }
  void set_profile(Json profile) { server.state<standin::SigninState>().set_profile(user.id, std::move(profile)); }
  std::string usage() {
    auto got = call("storage_usage", Json::object());
    return got ? got->dump() : "error: " + got.error();
  }

  std::atomic<int> in_flight{0}, peak{0}, reads{0};
};

TEST_F(StorageUsageTest, ReadsTheFirst200EventsWithAtMost8InFlight) {
  add_events(249);  // 250 with the fixture's event
  stats_answer(R"({"total_photos":1,"total_videos":2})");
  EXPECT_EQ(usage(), R"({"photos":200,"media":600,"videos":400,"events":250,"used_bytes":null,"total_bytes":null})");
  EXPECT_EQ(reads.load(), 200);
  EXPECT_LE(peak.load(), 8);
  EXPECT_GE(peak.load(), 2);
}

TEST_F(StorageUsageTest, CountsTakeOnlyWholeNonNegativeNumbers) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"total_photos":10,"total_videos":2})", R"("photos":10,"media":12,"videos":2)"},
      {R"({"total_photos":10,"total_videos":2,"total_media":11})", R"("photos":10,"media":11,"videos":2)"},
      {R"({"total_photos":10,"total_videos":2,"total_media":0})", R"("photos":10,"media":0,"videos":2)"},
      {R"({"total_photos":-3,"total_videos":4.5,"total_media":"10"})", R"("photos":0,"media":0,"videos":0)"},
      {R"({"total_photos":"10","total_videos":null})", R"("photos":0,"media":0,"videos":0)"},
      {"[1]", R"("photos":0,"media":0,"videos":0)"},
      // Sums saturate before they are limited to the largest 32-bit count.
      {R"({"total_photos":18446744073709551615,"total_videos":4294967296})",
       R"("photos":4294967295,"media":4294967295,"videos":4294967295)"},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    stats_answer(body);
    EXPECT_EQ(usage(), "{" + expected + R"(,"events":1,"used_bytes":null,"total_bytes":null})");
  }
}

TEST_F(StorageUsageTest, TheProfileIsAFloorAndGivesTheEventCount) {
  add_events(39);
  stats_answer(R"({"total_photos":105,"total_videos":1,"total_media":106})");  // sums 4200, 40, 4240
  set_profile({{"total_events", 37}, {"total_photos", 5000}});
  EXPECT_EQ(usage(), R"({"photos":5000,"media":5000,"videos":40,"events":37,"used_bytes":null,"total_bytes":null})");
  set_profile({{"total_events", 0}, {"total_photos", 10}});
  EXPECT_EQ(usage(), R"({"photos":4200,"media":4240,"videos":40,"events":40,"used_bytes":null,"total_bytes":null})");

  // A client account has no profile to read.
  standin::AuthUser guest{user.id, "client"};
  client->store_session_tokens(server.state<standin::AuthState>().issue_access(guest), std::nullopt);
  server.clear_requests();
  set_profile({{"total_events", 37}, {"total_photos", 5000}});
  EXPECT_EQ(usage(), R"({"photos":4200,"media":4240,"videos":40,"events":40,"used_bytes":null,"total_bytes":null})");
  EXPECT_TRUE(server.requests_to("GET", "/photographers/me").empty());
}

TEST_F(StorageUsageTest, OneFailingEventCountsNothingButTheListMustBeRead) {
  add_events(2);
  stats_answer(R"({"total_photos":3})");
  server.fault("GET", "/events/" + encoded_event() + "/stats", standin::Fault{.status = 500});
  EXPECT_EQ(usage(), R"({"photos":6,"media":6,"videos":0,"events":3,"used_bytes":null,"total_bytes":null})");

  // Zeros would overwrite the interface's good totals: the list's error instead.
  set_profile({{"total_events", 37}, {"total_photos", 5000}});
  server.fault("GET", "/events/my", standin::Fault{.status = 503, .body = "maintenance"});
  EXPECT_EQ(usage(), "error: backend 503: maintenance");
}

TEST_F(StorageUsageTest, EveryEventFailingGivesTheFirstFailureNotZeros) {
  add_events(3);
  stats_answer(R"({"total_photos":3})");
  server.fault("GET", "/events/[^/]+/stats", standin::Fault{.status = 502, .body = "bad gateway"});
  EXPECT_EQ(usage(), "error: backend 502: bad gateway");
}

TEST(StorageUsageRules, CombineSaturatesAndFloors) {
  const std::uint64_t big = UINT64_MAX - 1;
  auto usage = combine_usage(ProfileCounts{0, 7}, 3, {{big, 1, big}, {big, 1, 5}, {0, 0, 0}});
  EXPECT_EQ(usage.photos, 4294967295u);
  EXPECT_EQ(usage.media, 4294967295u);
  EXPECT_EQ(usage.videos, 2u);
  EXPECT_EQ(usage.events, 3u);
  usage = combine_usage(std::nullopt, 0, {});
  EXPECT_EQ(usage.photos + usage.media + usage.videos + usage.events, 0u);
}

}  // namespace
}  // namespace fennick::data
