// The token refresh: single flight, the back-off, and what each answer does
// to the session.
#include <condition_variable>
#include <thread>

#include "api_fixture.hpp"

namespace fennick::api {
namespace {

using namespace std::chrono_literals;

using testing::ApiTest;
using standin::Fault;

// Answers 401 to requests with `stale` until `expected` of them have
// arrived, so that both callers hold a refused token before either refreshes.
class Gate {
 public:
  explicit Gate(int expected) : expected_(expected) {}
  // Counts the caller, wakes the others and waits until enough have arrived. With a gate of 2, the
  // first caller sleeps at count 1, and the second raises it to 2 and goes straight through. After
  // five seconds the wait ends anyway, so a caller that never comes makes the test fail instead of
  // hang.
  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int expected_;
  // Guarded by mutex_ and never lowered, so once the gate is open it stays open for later
  // arrivals.
  int arrived_ = 0;
};

TEST_F(ApiTest, TwoConcurrent401sForOneTokenCauseOneRefreshAndTwoResends) {
  auto session = sign_in();
  // The service now refuses this token while the client still holds it, so the first use brings a
  // 401.
  auth().revoke_access(session.access);
  Gate gate(2);
  server.route("GET", "/ping", [&](const standin::Request& r) {
    // Only the stale token goes through the gate. A resend carries the new token and must pass
    // without waiting.
    if (r.header("Authorization") == "Bearer " + session.access) {
      gate.arrive();
      return standin::Response::json(401, {{"detail", "expired"}});
    }
    if (auto refused = standin::require_user(server, r)) return *refused;
    return standin::Response::json(200, {{"ok", true}});
  });

  // Each thread fills its own slot, and the slots are read only after both joins, so they need no
  // lock.
  std::optional<core::Result<Json>> first;
  std::optional<core::Result<Json>> second;
  std::thread a([&] { first.emplace(client->send_json({.path = "/ping"})); });
  std::thread b([&] { second.emplace(client->send_json({.path = "/ping"})); });
  a.join();
  b.join();

  ASSERT_TRUE(first->has_value()) << first->error().to_string();
  ASSERT_TRUE(second->has_value()) << second->error().to_string();
  EXPECT_EQ(refreshes(), 1u);
  auto pings = server.requests_to("GET", "/ping");
  // Two refused requests and one resend for each of them. More would mean that a caller tried
  // again after its resend.
  ASSERT_EQ(pings.size(), 4u);
  const std::string renewed = "Bearer " + *client->access_token();
  // The gate lets no refusal out before both stale requests have arrived, so entries 2 and 3 must
  // be the resends.
  EXPECT_EQ(pings[2].header("Authorization"), renewed);
  EXPECT_EQ(pings[3].header("Authorization"), renewed);
}

TEST_F(ApiTest, AFailedRefreshStartsTheBackOffDuringWhichNothingIsAsked) {
  auto session = sign_in();
  auth().revoke_access(session.access);
  protect("GET", "/ping", standin::Response::json(200, {{"ok", true}}));
  // The fault applies once, so the refresh after the back-off reaches the normal handler and can
  // succeed.
  server.fault("POST", "/auth/attendee/refresh", Fault{.status = 500, .body = "{}", .times = 1});

  auto failed = client->send_json({.path = "/ping"});
  ASSERT_FALSE(failed.has_value());
  // The caller of /ping sees the failure of the refresh, not the 401 that led to it.
  EXPECT_EQ(failed.error().to_string(), "backend 500: refresh unavailable");
  EXPECT_EQ(refreshes(), 1u);

  // Starts the record afresh. The check below then sees only the call made during the back-off,
  // and the later count of 1 covers only the refresh after it.
  server.clear_requests();
  auto within = client->refresh_access_token(std::nullopt);
  ASSERT_FALSE(within.has_value());
  EXPECT_EQ(within.error().to_string(), "authentication expired");
  EXPECT_TRUE(server.requests().empty());

  // Moves the clock by exactly the back-off, so the moment at which it ends already counts as
  // over.
  advance_steady(REFRESH_BACKOFF);
  auto after = client->send_json({.path = "/ping"});
  ASSERT_TRUE(after.has_value()) << after.error().to_string();
  EXPECT_EQ(refreshes(), 1u) << "asked again once the back-off is over";
}

TEST_F(ApiTest, ARefusedRefreshForgetsTheSessionWithoutBackOff) {
  for (int status : {401, 403}) {
    // Tokens are stored again in each round because the refusal in the round before wiped them.
    client->store_session_tokens("stale-access", std::string("refused-refresh"));
    server.fault("POST", "/auth/attendee/refresh", Fault{.status = status, .times = 1});
    auto refreshed = client->refresh_access_token(std::string("stale-access"));
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_TRUE(refreshed.error().is(core::AppError::Kind::AuthExpired)) << status;
    EXPECT_EQ(client->access_token(), std::nullopt);
    EXPECT_EQ(client->refresh_token(), std::nullopt);
    // The saved copy must go as well as the one in memory, or the refused token could be loaded
    // again.
    EXPECT_EQ(store->peek(), std::nullopt);

    auto session = sign_in();
    // The clock has not moved since the refusal, so a back-off started by it would make this call
    // fail.
    auto again = client->refresh_access_token(session.access);
    EXPECT_TRUE(again.has_value()) << "no back-off after " << status;
  }
}

TEST_F(ApiTest, ARefusalKeepsATokenThatASignInStoredMeanwhile) {
  client->store_session_tokens("stale", std::string("old-refresh"));
  server.route("POST", "/auth/attendee/refresh", [&](const standin::Request&) {
    // Imitates a sign-in that finishes while the refresh is waiting for its answer. Storing tokens
    // must therefore not wait for the running refresh, or this handler would never reply. The 401
    // that follows is about old-refresh only.
    client->store_session_tokens("fresh-access", std::string("new-refresh"));
    return standin::Response::json(401, {{"detail", "no"}});
  });
  auto refreshed = client->refresh_access_token(std::string("stale"));
  // The refresh itself still fails, but it may only forget the token it had sent, so the newer
  // session stays in memory and in the store.
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(client->access_token(), "fresh-access");
  EXPECT_EQ(client->refresh_token(), "new-refresh");
  EXPECT_EQ(store->peek(), "new-refresh");
}

TEST_F(ApiTest, ARefreshKeepsOrReplacesTheRefreshToken) {
  auto session = sign_in();
  // Signing in may already have saved a token, so the check below compares with this number and
  // not with zero.
  const std::size_t saves = store->saves();
  auth().set_rotate_refresh(false);
  auto kept = client->refresh_access_token(session.access);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(client->access_token(), *kept);
  EXPECT_EQ(client->refresh_token(), session.refresh);
  EXPECT_EQ(store->saves(), saves) << "nothing new to store";

  auth().set_rotate_refresh(true);
  // Passes the token that is current now. With session.access the client would see a token that
  // had already been replaced and return the current one without asking the service.
  auto rotated = client->refresh_access_token(*kept);
  ASSERT_TRUE(rotated.has_value());
  EXPECT_NE(client->refresh_token(), session.refresh);
  EXPECT_EQ(store->peek(), client->refresh_token());
}

TEST_F(ApiTest, AnUnreadableRefreshAnswerIsANetworkErrorAndStartsTheBackOff) {
  sign_in();
  // The status says success but the body cannot be read, so this counts as a failure of the
  // service and not as a refusal of the session.
  server.fault("POST", "/auth/attendee/refresh", Fault{.status = 200, .body = "not json", .times = 1});
  auto refreshed = client->refresh_access_token(std::nullopt);
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(refreshed.error().to_string(), "network error: error decoding response body");
  server.clear_requests();
  // Here the expired error together with an empty request list is the sign of the back-off: the
  // client answers by itself.
  EXPECT_TRUE(client->refresh_access_token(std::nullopt).error().is(core::AppError::Kind::AuthExpired));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiTest, ABlankAccessTokenFromTheRefreshIsNoSession) {
  client->store_session_tokens("old", std::string("r"));
  server.fault("POST", "/auth/attendee/refresh",
               Fault{.status = 200, .body = R"({"access_token":"  ","refresh_token":"r2"})", .times = 1});
  auto refreshed = client->refresh_access_token(std::string("old"));
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_TRUE(refreshed.error().is(core::AppError::Kind::AuthExpired));
  EXPECT_EQ(client->access_token(), std::nullopt);
  EXPECT_EQ(client->refresh_token(), std::nullopt);
}

TEST_F(ApiTest, WithoutARefreshTokenNothingIsAskedAndNoBackOffStarts) {
  // Nobody has signed in, so there is no refresh token to send and the call ends before any
  // request.
  auto refreshed = client->refresh_access_token(std::nullopt);
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_TRUE(refreshed.error().is(core::AppError::Kind::AuthExpired));
  EXPECT_TRUE(server.requests().empty());
  sign_in();
  // Succeeds without moving the clock, so the failed call above started no back-off.
  EXPECT_TRUE(client->refresh_access_token(std::nullopt).has_value());
}

TEST_F(ApiTest, ACallerWhoseStaleTokenWasReplacedGetsTheCurrentOneWithoutARequest) {
  client->store_session_tokens("current", std::string("r"));
  // The caller names the token it saw refused. It differs from the stored one, so someone has
  // already renewed it and the stored token is returned. A caller that waited through another's
  // refresh is in the same position.
  auto refreshed = client->refresh_access_token(std::string("older"));
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_EQ(*refreshed, "current");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiTest, ARefreshThatTimesOutIsANetworkErrorAndStartsTheBackOff) {
  auto timings = testing::test_timings();
  timings.request_timeout = 100ms;
  // The new client must be in place before signing in, since the session is held by the client.
  client = make_client(timings);
  sign_in();
  server.fault("POST", "/auth/attendee/refresh", Fault{.delay = 10s, .times = 1});
  auto refreshed = client->refresh_access_token(std::nullopt);
  // Comes before the assertions, so that the held answer is let go even when one of them ends the
  // test.
  server.release_stalled();
  ASSERT_FALSE(refreshed.has_value());
  ASSERT_TRUE(refreshed.error().is(core::AppError::Kind::Http));
  EXPECT_TRUE(refreshed.error().http_error()->is_timeout());
  // A timeout of the client's own request counts as a failure of the service and starts the
  // back-off, unlike a bound set by the caller, which the next test covers.
  EXPECT_TRUE(client->refresh_access_token(std::nullopt).error().is(core::AppError::Kind::AuthExpired));
}

TEST_F(ApiTest, ABoundEndsARefreshWhereverItStandsWithoutBackOff) {
  auth().set_rotate_refresh(false);  // the abandoned request still reaches the service later
  sign_in();
  server.fault("POST", "/auth/attendee/refresh", Fault{.delay = 10s, .times = 1});
  // The deadline is 100 ms away and the answer is held for ten seconds, so the bound is what ends
  // the call.
  CallBound bound{.deadline = std::chrono::steady_clock::now() + 100ms};
  auto refreshed = client->refresh_access_token(std::nullopt, bound);
  // On a busy machine the bound can pass before the request reaches the
  // service, leaving the delay armed for the next call: clear it too.
  server.clear_faults();
  server.release_stalled();
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_TRUE(refreshed.error().is(core::AppError::Kind::Http));
  EXPECT_TRUE(client->refresh_access_token(std::nullopt).has_value()) << "an abandoned call is no failure of the service";

  runtime::CancellationToken token;
  // Cancelled before the call begins, which shows that a refresh looks at its bound even when
  // there was no time to wait.
  token.cancel();
  auto cancelled = client->refresh_access_token(std::nullopt, CallBound{.cancel = token});
  ASSERT_FALSE(cancelled.has_value());
  // Cancellation arrives as an HTTP error with its own mark, so a caller can tell it from an
  // expired session.
  EXPECT_TRUE(cancelled.error().http_error()->is_cancelled());
}

TEST(FifoLock, WaitersAreServedInArrivalOrderAndMayGiveUp) {
  FifoLock lock;
  // The test thread takes the lock first, so every thread started below has to queue.
  ASSERT_TRUE(lock.lock(nullptr));
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop changes it while the threads are still
    // waiting. Each thread is seen in the queue before the next one starts, which fixes the order
    // of arrival as 0, 1, 2.
    waiters.emplace_back([&, i] {
      ASSERT_TRUE(lock.lock(nullptr));
      {
        std::lock_guard g(order_mutex);
        order.push_back(i);
      }
      lock.unlock();
    });
    while (lock.waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  std::atomic<bool> give_up{false};
  // The predicate lets a waiter leave the queue, and lock then returns false, so this thread must
  // not call unlock.
  std::thread quitter([&] { EXPECT_FALSE(lock.lock([&] { return give_up.load(); })); });
  while (lock.waiting() != 4) std::this_thread::yield();
  // Nothing wakes the waiter when the flag changes, so lock has to look at the predicate again by
  // itself, or the join would not return.
  give_up = true;
  quitter.join();
  // The one who gave up has left the queue, so the lock cannot be handed to a thread that is gone.
  EXPECT_EQ(lock.waiting(), 3u);
  // Releases the first waiter, and each waiter's own unlock then lets the next one in.
  lock.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // After the last waiter the lock must be free again, with no turn left over from the one who
  // gave up.
  EXPECT_TRUE(lock.lock(nullptr));
  lock.unlock();
}

}  // namespace
}  // namespace fennick::api
