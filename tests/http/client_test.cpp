// The HTTP client against the stand-in on loopback: headers, bodies, limits,
// redirects, failures and what its error texts may show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "api/stall_watch.hpp"
#include "platform/http/client.hpp"
#include "platform/http/url.hpp"
#include "standin/server.hpp"

namespace fennick::http {
namespace {

using namespace std::chrono_literals;
using standin::Fault;

// Stands in for the signature of a presigned URL.
constexpr const char* kMarker = "SECRET-MARKER-7f3a";

// The fixture pairs a started server with a client that has two default headers. Tests add routes
// and faults to the running server, send through the client, and then read from the server what
// arrived.
class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers any method with what it received, so a test can check the request from the answer as
    // well as from the server's record.
    server.route("*", "/echo", [](const standin::Request& r) {
      return standin::Response::json(200, {{"method", r.method}, {"body", r.body}, {"query", r.query}});
    });
    server.start();
    ClientOptions options;
    options.default_headers = {{"x-client", "fennick-app-desktop/test", false},
                               {"User-Agent", "fennick-desktop/test", false}};
    options.connect_timeout = 2s;
    client.emplace(*Client::create(options));
  }

  std::string url(std::string_view path) const { return server.base_url() + std::string(path); }

  // Gives each request a limit of 5 s, so a hang fails the test. Tests that hold a transfer back
  // on purpose shorten or reset it.
  Request request(std::string method, std::string_view path) const {
    Request r(std::move(method), url(path));
    r.timeout = 5s;
    return r;
  }

  // Declared before the client, so it is destroyed after it: the client's kept-alive connections
  // are closed by the time the server goes.
  standin::Server server;
  std::optional<Client> client;
};

TEST_F(HttpClient, SendsDefaultHeadersAndLetsTheRequestOverrideThem) {
  Request r = request("GET", "/echo");
  // The override holds for this request alone; the second request below must carry the default
  // again.
  r.header("User-Agent", "custom/1");
  ASSERT_TRUE(client->send(r).has_value());
  ASSERT_TRUE(client->send(request("GET", "/echo")).has_value());
  auto seen = server.requests_to("GET", "/echo");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("x-client"), "fennick-app-desktop/test");
  EXPECT_EQ(seen[0].header("User-Agent"), "custom/1");
  EXPECT_EQ(seen[1].header("User-Agent"), "fennick-desktop/test");
  EXPECT_FALSE(seen[1].header("Expect").has_value());
}

struct MethodCase {
  std::string method;
  std::optional<std::string> body;
  // Without a value the header must be absent.
  std::optional<std::string> content_type;  // expected at the server
};

class HttpMethods : public HttpClient, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(HttpMethods, SendsTheMethodWithExactlyTheBodyGiven) {
  const MethodCase& c = GetParam();
  Request r = request(c.method, "/echo");
  // Left out when the case has no body, so a POST without a body is tested as such and not as one
  // with an empty body.
  if (c.body) r.set_body(*c.body, "application/json");
  auto answer = client->send(r);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, c.method);
  EXPECT_EQ(seen[0].body, c.body.value_or(""));
  auto type = seen[0].header("Content-Type");
  // Both sides are optionals, so a case without a type fails even on an empty Content-Type header.
  EXPECT_EQ(type, c.content_type) << c.method;
}

INSTANTIATE_TEST_SUITE_P(
    Methods, HttpMethods,
    ::testing::Values(MethodCase{"GET", std::nullopt, std::nullopt},
                      MethodCase{"POST", std::nullopt, std::nullopt},  // no form type slipped in
                      MethodCase{"POST", R"({"a":1})", "application/json"},
                      MethodCase{"PUT", R"([1,2])", "application/json"},
                      MethodCase{"PATCH", "null", "application/json"},
                      MethodCase{"DELETE", std::nullopt, std::nullopt}));

TEST_F(HttpClient, StreamsABodyAndCountsTheBytesHandedOver) {
  // 3145745 bytes, an odd number, so no buffer of an even size divides it and the last read is a
  // partial one.
  const std::uint64_t total = 3 * 1024 * 1024 + 17;
  std::uint64_t produced = 0;
  Request r = request("PUT", "/echo");
  r.stream_body(
      [&](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        // At the end total - produced is 0, so the reader returns 0 bytes and does not run past
        // the length it announced.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - produced));
        // Each byte follows from its place in the whole body and not in the buffer, so a lost or
        // repeated chunk would shift the pattern.
        for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (produced + i) % 26);
        produced += n;
        return n;
      },
      total);
  r.sent_bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto answer = client->send(r);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  // The counter is shared with the transfer, so it can still be read through the request after the
  // send.
  EXPECT_EQ(r.sent_bytes->load(), total);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].body.size(), total);
  // Offset 26003 leaves 3 when divided by 26, and 'a' + 3 is 'd'.
  EXPECT_EQ(seen[0].body[26 * 1000 + 3], 'd');
}

TEST_F(HttpClient, AReaderFailureEndsTheSendWithItsText) {
  Request r = request("PUT", "/echo");
  // Fails on its first call, before any of the 10 announced bytes. The text must reach the caller
  // inside the error, under the kind Request because the request itself was well formed.
  r.stream_body([](std::span<char>) -> std::expected<std::size_t, std::string> { return std::unexpected("disk gone"); },
                10);
  auto answer = client->send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, ErrorKind::Request);
  EXPECT_NE(answer.error().message.find("disk gone"), std::string::npos);
}

TEST_F(HttpClient, ReusesOneConnectionForConsecutiveRequests) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->send(request("GET", "/echo")).has_value());
  // A connection keeps its client-side port, so five requests over one connection leave a single
  // port in the set.
  std::set<int> ports;
  for (const auto& r : server.requests()) ports.insert(r.remote_port);
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(HttpClient, ServesManyCallersAtOnce) {
  std::atomic<int> ok{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&, i] {
      Request r = request("POST", "/echo");
      // Bodies run from 1000 to 1015 bytes, so a caller handed the answer to a shorter one does
      // not find its own text in it.
      r.set_body(std::string(1000 + i, 'x'), "text/plain");
      auto answer = client->send(r);
      if (answer && answer->status == 200 && answer->body.find(std::string(1000 + i, 'x')) != std::string::npos) {
        ++ok;
      } else {
        // Recorded with ADD_FAILURE because an ASSERT would only return from this lambda; the
        // count after the joins shows whether all 16 succeeded.
        ADD_FAILURE() << (answer ? std::to_string(answer->status) + " " + answer->body.substr(0, 100)
                                 : answer.error().message);
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok.load(), 16);
}

TEST_F(HttpClient, AnswersComeBackWhateverTheirStatusWithTheirHeaders) {
  // A 503 is an answer and not a failed send: send() returns a value, and the status is the
  // caller's to judge.
  server.fault("GET", "/echo", Fault{.status = 503, .body = R"({"detail":"busy"})", .headers = {{"Retry-After", "30"}}});
  auto answer = client->send(request("GET", "/echo"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 503);
  // Looked up in lower case although it was sent as Retry-After: header names match without regard
  // to case.
  EXPECT_EQ(answer->header("retry-after"), "30");
  EXPECT_EQ(answer->take_body(), R"({"detail":"busy"})");
}

TEST_F(HttpClient, ABodyCutOffIsABodyErrorOfAnAnswerThatArrived) {
  server.route("GET", "/big", [](const standin::Request&) {
    return standin::Response::text(200, std::string(100000, 'z'));
  });
  // The route offers 100000 bytes and the fault stops after 1000. Status and headers have arrived
  // by then, so send() succeeds and the error only comes out when the body is taken.
  server.fault("GET", "/big", Fault{.cut_body_at = 1000});
  auto answer = client->send(request("GET", "/big"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  auto body = answer->take_body();
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind, ErrorKind::Body);
  EXPECT_TRUE(body.error().message.starts_with("error reading response body for url (" + url("/big") + "): "))
      << body.error().message;
}

TEST_F(HttpClient, BodiesBeyondTheCapAreRefusedAndSinksTakeThemWhole) {
  server.route("GET", "/big", [](const standin::Request&) {
    return standin::Response::text(200, std::string(200000, 'z'));
  });
  Request capped = request("GET", "/big");
  // The answer is 200 times this cap. The refusal is stored in body_error beside the answer, so
  // the caller still gets the status.
  capped.max_body_bytes = 1000;
  auto answer = client->send(capped);
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->body_error.has_value());
  EXPECT_NE(answer->body_error->message.find("larger than 1000 bytes"), std::string::npos);

  std::size_t received = 0;
  Request sunk = request("GET", "/big");
  // The same cap as above, which does not count when a sink takes the chunks: all 200000 bytes
  // pass through it and none are kept in body.
  sunk.max_body_bytes = 1000;
  sunk.sink = [&](std::string_view chunk) -> std::expected<void, std::string> {
    received += chunk.size();
    return {};
  };
  auto streamed = client->send(sunk);
  ASSERT_TRUE(streamed.has_value());
  EXPECT_FALSE(streamed->body_error.has_value());
  EXPECT_EQ(received, 200000u);
  EXPECT_TRUE(streamed->body.empty());
}

TEST_F(HttpClient, ATimeOutCoversTheWaitForTheAnswer) {
  // The answer is held back far longer than the 100 ms allowed, so the limit must end the wait for
  // the first byte and not just a slow body.
  server.fault("GET", "/echo", Fault{.delay = 10s});
  Request r = request("GET", "/echo");
  r.timeout = 100ms;
  auto answer = client->send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is_timeout()) << answer.error().message;
  // Lets go of the request the server is still holding, so it need not sit out the 10 s delay.
  server.release_stalled();
}

TEST_F(HttpClient, ACancelledTokenEndsTheTransfer) {
  server.fault("GET", "/echo", Fault{.delay = 10s});
  runtime::CancellationToken token;
  Request r = request("GET", "/echo");
  r.cancel_on(token);
  // send() blocks this thread, so the cancel has to come from another one. The 50 ms give the
  // transfer time to get under way.
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    token.cancel();
  });
  auto answer = client->send(r);
  // Joined before the checks, because an ASSERT that returned with the thread still joinable would
  // end the whole program.
  canceller.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is_cancelled());
  server.release_stalled();

  // Already cancelled: nothing is sent.
  Request late = request("GET", "/late");
  // A token stays cancelled, so the one used above makes this request fail at once.
  late.cancel_on(token);
  auto again = client->send(late);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().is_cancelled());
  EXPECT_TRUE(server.requests_to("GET", "/late").empty());
}

TEST_F(HttpClient, AnInFlightTransferCanBeWatchedAndDropped) {
  server.fault("GET", "/echo", Fault{.delay = 10s});
  {
    InFlight flight = client->start(request("GET", "/echo"));
    // False means still under way, not failed: the transfer goes on after a wait that ran out,
    // until the cancel below.
    EXPECT_FALSE(flight.wait_for(30ms));
    flight.cancel();
    // Even a cancelled transfer has an outcome to collect, an error that says it was cancelled.
    auto outcome = flight.wait();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is_cancelled());
  }
  // Without this the next request would meet the same 10 s delay.
  server.clear_faults();
  InFlight quick = client->start(request("GET", "/echo"));
  EXPECT_TRUE(quick.wait_for(5s));
  auto outcome = quick.wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, 200);
  server.release_stalled();
}

// A read or write that waits until the test lets it go, as a hung disk or
// network share would.
struct Gate {
  // Both flags are set under the mutex and stay set, so a notification sent before the other side
  // waits is not lost. One release opens the gate for good: later passes go straight through.
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;

  // Reports that the caller has arrived before it blocks, which is what wait_entered() looks for.
  void pass() {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// A body of `total` bytes made up as it is read, owning its position.
BodyReader made_up_body(std::uint64_t total, std::shared_ptr<Gate> gate = nullptr) {
  // Held by shared pointer so that copies of the reader go on from one position and do not each
  // start at 0.
  auto produced = std::make_shared<std::uint64_t>(0);
  return [produced, total, gate](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
    // Passed on each read, before any byte is produced: while the gate is shut the transfer has
    // nothing to send.
    if (gate) gate->pass();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - *produced));
    std::fill_n(buffer.begin(), n, 'p');
    *produced += n;
    return n;
  };
}

enum class BlockedSide { Reader, Sink };

// Runs the test once with the upload's reader blocked and once with the download's sink blocked.
class HttpBlockedDisk : public HttpClient, public ::testing::WithParamInterface<BlockedSide> {};

TEST_P(HttpBlockedDisk, StallsOnlyItsOwnTransferWhichTheStallWatchThenEnds) {
  server.route("GET", "/big", [](const standin::Request&) {
    return standin::Response::text(200, std::string(200000, 'z'));
  });
  auto gate = std::make_shared<Gate>();
  Request blocked;
  if (GetParam() == BlockedSide::Reader) {
    blocked = request("PUT", "/echo");
    blocked.stream_body(made_up_body(1 << 20, gate), 1 << 20);
  } else {
    blocked = request("GET", "/big");
    blocked.sink = [gate](std::string_view) -> std::expected<void, std::string> {
      gate->pass();
      return {};
    };
  }
  // Without a time limit only the cancel below can end this transfer, so the outcome cannot be a
  // time-out by chance.
  blocked.timeout.reset();
  // Kept in a variable of its own because the request is moved into start() and the count is still
  // read afterwards. It stays at 0 in both cases: the reader hangs before its first byte, and the
  // GET has no body to send.
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  blocked.sent_bytes = sent;
  InFlight stuck = client->start(std::move(blocked));
  // Declared after the transfer, so it goes first: a failed check never
  // leaves the reader or sink waiting.
  std::shared_ptr<void> let_go(nullptr, [gate](void*) { gate->release(); });
  // Goes on only once the callback really hangs. Otherwise the calls below might finish before
  // anything was blocked and prove nothing.
  gate->wait_entered();

  // API calls and another upload go on while that read or write hangs.
  for (int i = 0; i < 3; ++i) {
    InFlight call = client->start(request("GET", "/echo"));
    // A generous limit: the call must finish while the gate is still shut, and how fast it does is
    // not the point.
    ASSERT_TRUE(call.wait_for(30s)) << "an API call waited on another transfer's disk";
    EXPECT_EQ(call.wait()->status, 200);
  }
  Request other = request("PUT", "/echo");
  // No gate is given, so this 3 MiB reader runs freely beside the blocked one.
  other.stream_body(made_up_body(3 << 20), 3 << 20);
  InFlight upload = client->start(std::move(other));
  ASSERT_TRUE(upload.wait_for(30s)) << "an upload waited on another transfer's disk";
  EXPECT_EQ(upload.wait()->status, 200);

  // The stall watch sees nothing move and ends the transfer; the cancel does
  // not wait for the read or write that still hangs.
  api::StallWatch watch({10ms, 50ms, 50ms}, 1 << 20);
  std::optional<std::string> stalled;
  while (!stalled && !stuck.wait_for(10ms)) stalled = watch.tick(sent->load());
  // The loop above ends when the watch reports a stall or when the transfer finishes. The second
  // would leave this empty and fail here.
  ASSERT_TRUE(stalled.has_value());
  stuck.cancel();
  // The gate is still shut at this point, so wait() returns only if the cancel does not need the
  // callback to come back.
  auto outcome = stuck.wait();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is_cancelled()) << outcome.error().message;
}

INSTANTIATE_TEST_SUITE_P(Sides, HttpBlockedDisk, ::testing::Values(BlockedSide::Reader, BlockedSide::Sink));

// A caller of send() that finds the client idle runs the transfers on its own
// thread: what others start meanwhile is served along, and what is still
// under way when the caller's own answer is in goes on without it.
TEST_F(HttpClient, ACallerRunningTheTransfersLeavesNoneBehind) {
  // Two gates on the server side set the order: the first keeps the caller of send() busy, the
  // second keeps another transfer under way while that caller leaves.
  auto first = std::make_shared<Gate>();
  auto second = std::make_shared<Gate>();
  for (auto [path, gate] : {std::pair{"/first", first}, std::pair{"/second", second}}) {
    server.route("GET", path, [gate](const standin::Request&) {
      gate->pass();
      return standin::Response::json(200, {{"ok", true}});
    });
  }
  std::shared_ptr<void> let_go(nullptr, [first, second](void*) {
    first->release();
    second->release();
  });
  // The gate may hold this longer than the usual 5 s, so the limit is taken off.
  Request slow = request("GET", "/first");
  slow.timeout.reset();
  std::optional<std::expected<Response, Error>> driven;
  std::thread caller([&] { driven = client->send(std::move(slow)); });
  // Once the server has the request, the caller is inside send() and anything started now has to
  // be served alongside it.
  first->wait_entered();

  InFlight quick = client->start(request("GET", "/echo"));
  EXPECT_TRUE(quick.wait_for(60s)) << "a transfer started while a caller ran the loop was not served";
  EXPECT_EQ(quick.wait()->status, 200);

  Request left = request("GET", "/second");
  left.timeout.reset();
  InFlight later = client->start(std::move(left));
  // The second request must have reached the server before the first is released. Otherwise it
  // would not be under way when the caller leaves.
  second->wait_entered();
  first->release();
  caller.join();
  // The outer value shows that the thread stored a result, the inner one that the result is an
  // answer.
  ASSERT_TRUE(driven && driven->has_value());
  EXPECT_EQ((*driven)->status, 200);

  // From here no thread is inside send(), so the client has to finish the transfer by itself.
  second->release();
  ASSERT_TRUE(later.wait_for(60s)) << "a transfer under way when its runner left was dropped";
  auto outcome = later.wait();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->status, 200);
}

// The service did the work, then the kept-alive connection died before any
// answer byte: libcurl would send the request again on a fresh connection.
struct DroppedCase {
  std::string method;
  std::optional<std::string> body;
  // The two ways the server ends the connection before it answers.
  standin::Drop drop;
  bool answered;  // resent on a fresh connection and answered
};

class HttpDroppedAfterWork : public HttpClient, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(HttpDroppedAfterWork, OnlyAnIdempotentRequestWithNothingSentIsTriedAgain) {
  const DroppedCase& c = GetParam();
  // A fresh connection would not do: libcurl's own resend concerns a reused connection that dies
  // before the answer begins.
  ASSERT_TRUE(client->send(request("GET", "/echo")).has_value());  // a connection to reuse
  server.clear_requests();
  // Applies once, so a resent request meets the normal route and can be answered.
  server.fault("*", "/echo", Fault{.drop_before_answer = c.drop, .times = 1});
  Request r = request(c.method, "/echo");
  if (c.body) r.set_body(*c.body, "application/json");
  auto answer = client->send(r);
  // The server records a request even when it drops the connection, so 2 means the dropped one and
  // its repeat, and 1 means no repeat.
  const auto seen = server.requests_to(c.method, "/echo");
  if (c.answered) {
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(seen.size(), 2u);
  } else {
    ASSERT_FALSE(answer.has_value()) << c.method << " answered " << answer->status;
    EXPECT_EQ(answer.error().kind, ErrorKind::Request) << answer.error().message;
    EXPECT_TRUE(answer.error().message.starts_with("error sending request for url (" + url("/echo") + "): "))
        << answer.error().message;
    EXPECT_EQ(seen.size(), 1u) << c.method;
  }
  // The client goes on over a fresh connection.
  server.clear_faults();
  EXPECT_TRUE(client->send(request("POST", "/echo")).has_value());
}

// Of these cases only GET and HEAD may be repeated. DELETE is not, although HTTP counts it as
// idempotent, and neither is PUT with a body: the server may have done the work already.
INSTANTIATE_TEST_SUITE_P(
    Methods, HttpDroppedAfterWork,
    ::testing::Values(DroppedCase{"POST", R"({"name":"e"})", standin::Drop::Close, false},
                      DroppedCase{"POST", R"({"name":"e"})", standin::Drop::Reset, false},
                      DroppedCase{"POST", std::nullopt, standin::Drop::Close, false},
                      DroppedCase{"PATCH", R"({"a":1})", standin::Drop::Close, false},
                      DroppedCase{"PUT", R"([1])", standin::Drop::Reset, false},
                      DroppedCase{"GET", std::nullopt, standin::Drop::Close, true},
                      DroppedCase{"DELETE", std::nullopt, standin::Drop::Reset, false},
                      DroppedCase{"DELETE", std::nullopt, standin::Drop::Close, false},
                      DroppedCase{"HEAD", std::nullopt, standin::Drop::Close, true}));

// Here the first part of the body is streamed rather than set, which gives the client a rewind
// callback it could use for a repeat.
TEST_F(HttpClient, AStreamedBodyIsNotSentAgainEither) {
  ASSERT_TRUE(client->send(request("GET", "/echo")).has_value());
  server.fault("PUT", "/echo", Fault{.drop_before_answer = standin::Drop::Close, .times = 1});
  std::string bytes(200000, 'u');
  // Shared by the reader and the rewind callback below, which puts it back to 0.
  std::size_t at = 0;
  Request r = request("PUT", "/echo");
  r.stream_body(
      [&](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        std::size_t n = std::min(buffer.size(), bytes.size() - at);
        std::memcpy(buffer.data(), bytes.data() + at, n);
        at += n;
        return n;
      },
      bytes.size(), [&] {
        // Reports a successful rewind, so the missing repeat must come from the rule against
        // resending and not from a body that could not be read twice.
        at = 0;
        return true;
      });
  auto answer = client->send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(server.requests_to("PUT", "/echo").size(), 1u);
}

struct RefusedUrl {
  std::string url;
  // Printed when a URL is accepted after all.
  std::string why;
};

class HttpRefusedUrls : public HttpClient, public ::testing::WithParamInterface<RefusedUrl> {};

TEST_P(HttpRefusedUrls, FailAsBuilderErrorsWithoutTraffic) {
  // Built directly and not with request(), which would put the server's base URL in front.
  Request r("GET", GetParam().url);
  auto answer = client->send(r);
  ASSERT_FALSE(answer.has_value()) << GetParam().why;
  // Builder stands for a request refused before any transfer began, in contrast to Request, which
  // covers sending it.
  EXPECT_EQ(answer.error().kind, ErrorKind::Builder) << answer.error().message;
  EXPECT_TRUE(answer.error().message.starts_with("error building request: ")) << answer.error().message;
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Urls, HttpRefusedUrls,
                         ::testing::Values(RefusedUrl{"file:///etc/passwd", "local files"},
                                           RefusedUrl{"ftp://127.0.0.1/x", "another scheme"},
                                           RefusedUrl{"127.0.0.1/events/my", "no scheme, never guessed"},
                                           RefusedUrl{"/events/my", "a bare path (empty API base)"},
                                           RefusedUrl{"", "nothing"},
                                           RefusedUrl{"http://192.0.2.1/bucket/k?X-Signature=s", "plain http off this machine"},
                                           RefusedUrl{"http://example.com/bucket/k", "plain http by name"}));

// The client of a service reached over https: a storage URL in plain http is
// refused even on this machine.
TEST_F(HttpClient, PlainHttpIsRefusedAltogetherWhenNotAllowedToLoopback) {
  ClientOptions options;
  options.plain_http_to_loopback = false;
  auto strict = *Client::create(options);
  auto answer = strict.send(request("PUT", "/echo"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, ErrorKind::Builder) << answer.error().message;
  EXPECT_TRUE(server.requests().empty());
  // The same request through the other client succeeds, so the refusal comes from the option and
  // not from the URL or the server.
  EXPECT_TRUE(client->send(request("PUT", "/echo")).has_value()) << "the loopback client still speaks plain http";
}

TEST_F(HttpClient, AHeaderValueThatCouldSplitTheHeaderFailsTheRequest) {
  Request r = request("GET", "/echo");
  // Sent as it is, the CR and LF would end this header and begin a second one. The whole request
  // is refused; the value is not trimmed to fit.
  r.header("X-Acting-Photographer-Id", "42\r\nX-Evil: 1");
  auto answer = client->send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, ErrorKind::Builder);
  EXPECT_EQ(answer.error().message.find("X-Evil"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

// What was wrong, said shortly; a value is never repeated (it may be a
// credential), a long name is cut.
struct BadHeader {
  std::string name;
  std::string value;
  // The message after its fixed prefix, compared in full.
  std::string says;
};

class HttpBadHeaders : public HttpClient, public ::testing::WithParamInterface<BadHeader> {};

TEST_P(HttpBadHeaders, FailTheRequestWithATextThatSaysWhatWasWrong) {
  const BadHeader& c = GetParam();
  Request r = request("GET", "/echo");
  r.header(c.name, c.value);
  auto answer = client->send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, ErrorKind::Builder);
  EXPECT_EQ(answer.error().message, "error building request: " + c.says);
  // A short text even for a value of 2 MiB: only its size is named.
  EXPECT_LT(answer.error().message.size(), 200u);
  EXPECT_TRUE(server.requests().empty());
}

// 2 << 20 is 2097152 bytes, over the limit of 65536. In the bad names a space is shown as '?', and
// the name of 100 letters and a colon is cut to 40 letters followed by three dots.
INSTANTIATE_TEST_SUITE_P(
    Headers, HttpBadHeaders,
    ::testing::Values(
        BadHeader{"X-Long", std::string(2 << 20, 'v'),
                  "the value of header X-Long is too long (2097152 bytes, at most 65536)"},
        BadHeader{"X-Split", "a\nb", "the value of header X-Split holds a line break or control character"},
        BadHeader{"Bad Name", "v", "the header name \"Bad?Name\" is empty or holds a space, colon or control character"},
        BadHeader{std::string(100, 'n') + ":", "v",
                  "the header name \"" + std::string(40, 'n') +
                      "...\" is empty or holds a space, colon or control character"}));

class HttpRedirects : public HttpClient {
 protected:
  // The client goes first: a server waits for its kept-alive connections.
  void TearDown() override { client.reset(); }
  void SetUp() override {
    HttpClient::SetUp();
    other.route("GET", "/landing", [](const standin::Request&) { return standin::Response::json(200, {{"landed", true}}); });
    other.start();
  }
  // A member of the derived class is destroyed before the inherited client, the wrong way round
  // for kept-alive connections, so TearDown resets the client by hand.
  standin::Server other;
};

TEST_F(HttpRedirects, AuthorizationStaysWithTheHostItWasMeantFor) {
  struct Hop {
    std::string from;
    std::string to;
    standin::Server* landing_server;
    std::string landing_path;
    bool keeps_authorization;
  };
  // The first target has the host and port the request began with. The second differs in both,
  // though it is still this machine: being loopback is not enough to receive the token.
  const Hop hops[] = {
      {"/to-same", "http://127.0.0.1:" + std::to_string(server.port()) + "/echo", &server, "/echo", true},
      {"/to-foreign", "http://localhost:" + std::to_string(other.port()) + "/landing", &other, "/landing", false},
  };
  for (const Hop& hop : hops) {
    // The target is copied into the handler, which the server keeps beyond this pass of the loop.
    server.route("GET", hop.from, [to = hop.to](const standin::Request&) {
      return standin::Response{302, "", "", {{"Location", to}}};
    });
    Request r = request("GET", hop.from);
    r.bearer("tok-1");
    auto answer = client->send(r);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    // Read at the server the redirect points to, because the question is what arrived there and
    // not what the first server saw.
    auto seen = hop.landing_server->requests_to("GET", hop.landing_path);
    ASSERT_EQ(seen.size(), 1u) << hop.from;
    EXPECT_EQ(seen[0].header("Authorization").has_value(), hop.keeps_authorization) << hop.from;
    // The client's own default header goes along on both hops; only Authorization is held back.
    EXPECT_EQ(seen[0].header("x-client"), "fennick-app-desktop/test");
  }
}

TEST_F(HttpRedirects, ARedirectToAnotherSchemeIsNotFollowed) {
  server.route("GET", "/to-file", [](const standin::Request&) {
    return standin::Response{302, "", "", {{"Location", "file:///etc/passwd"}}};
  });
  auto answer = client->send(request("GET", "/to-file"));
  ASSERT_FALSE(answer.has_value());
  // A followed redirect would have read a local file whose lines begin this way; none of it may
  // show up in the error.
  EXPECT_EQ(answer.error().message.find("root:"), std::string::npos);
}

TEST_F(HttpRedirects, ABodyGoesAlongOnlyWithinItsOrigin) {
  // Both servers would accept the login, so a body sent to the wrong one would be answered and
  // recorded, not lost in a 404.
  other.route("POST", "/login", [](const standin::Request&) { return standin::Response::json(200, {{"ok", true}}); });
  server.route("POST", "/login", [](const standin::Request&) { return standin::Response::json(200, {{"ok", true}}); });
  struct Hop {
    std::string to;
    bool followed;
  };
  // The two targets share scheme and host and differ only in the port, which is enough to make
  // another origin.
  const Hop hops[] = {
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/login", true},
      {"http://127.0.0.1:" + std::to_string(other.port()) + "/login", false},
  };
  for (const Hop& hop : hops) {
    // These two statuses require the method and body to be repeated at the new place, where a 302
    // may turn a POST into a GET.
    for (int status : {307, 308}) {
      server.clear_requests();
      other.clear_requests();
      server.route("POST", "/moved", [&hop, status](const standin::Request&) {
        return standin::Response{status, "", "", {{"Location", hop.to}}};
      });
      Request r = request("POST", "/moved");
      r.set_body(R"({"email":"a@b.c","password":"pw"})", "application/json");
      auto answer = client->send(r);
      EXPECT_EQ(answer.has_value(), hop.followed) << hop.to << " " << status;
      if (!hop.followed) {
        EXPECT_EQ(answer.error().kind, ErrorKind::Request);
        EXPECT_NE(answer.error().message.find("another origin"), std::string::npos) << answer.error().message;
      }
      // Holds for both hops: the followed one stays on the first server and the refused one must
      // not reach the second.
      EXPECT_TRUE(other.requests().empty()) << status;
    }
  }
  // Without a body a redirect may leave the origin.
  server.route("GET", "/away", [this](const standin::Request&) {
    return standin::Response{307, "", "", {{"Location", "http://127.0.0.1:" + std::to_string(other.port()) + "/landing"}}};
  });
  // The same status and the same change of port as in the refused hop; only the missing body makes
  // the difference.
  auto answer = client->send(request("GET", "/away"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpRedirects, PlainHttpFromThisMachineNeverLeavesItInTheClear) {
  struct Hop {
    std::string to;
    bool followed;
  };
  const std::string other_port = std::to_string(other.port());
  // A relative target takes scheme and host from the request, and a scheme-relative one takes
  // plain http from it, so both have to be judged after they are resolved.
  const Hop hops[] = {
      {"/landing-here", true},                                   // relative, the same server
      {"http://localhost:" + other_port + "/landing", true},     // another loopback host
      {"http://192.0.2.7:" + other_port + "/landing", false},    // a host on the network
      {"//updates.example.test/landing", false},                 // the same, scheme-relative
      {"http://127.0.0.1.example.test/landing", false},          // a name that only looks local
  };
  server.route("GET", "/landing-here", [](const standin::Request&) { return standin::Response::json(200, {}); });
  for (const Hop& hop : hops) {
    // Set anew for each hop, so one path leads to each target in turn.
    server.route("GET", "/moved", [&hop](const standin::Request&) {
      return standin::Response{302, "", "", {{"Location", hop.to}}};
    });
    auto answer = client->send(request("GET", "/moved"));
    EXPECT_EQ(answer.has_value(), hop.followed) << hop.to;
    if (answer) {
      EXPECT_EQ(answer->status, 200) << hop.to;
    } else {
      EXPECT_EQ(answer.error().kind, ErrorKind::Request) << hop.to;
      // The reason is checked too, since a target that cannot be reached would also fail and prove
      // nothing about the rule.
      EXPECT_NE(answer.error().message.find("plain-http redirect from this machine"), std::string::npos)
          << answer.error().message;
    }
  }
}

// Presigned URLs carry their credential in the query: no failure may show it.
TEST_F(HttpClient, ErrorTextsNeverShowAQueryOrUserInfo) {
  // The marker stands in both query values and, in the first URL, in the user info as well, so one
  // search finds a leak from either place.
  const std::string query = std::string("?X-Amz-Signature=") + kMarker + "&X-Amz-Credential=" + kMarker;
  std::vector<std::string> texts;

  // Nobody listens there.
  auto refused = client->send(Request("PUT", "http://user:" + std::string(kMarker) + "@127.0.0.1:1/bucket/k" + query));
  ASSERT_FALSE(refused.has_value());
  // Collected at four stages: a refused connection, a time-out, a body cut short, and a scheme
  // turned down before any connection.
  texts.push_back(refused.error().message);

  server.fault("PUT", "/bucket/k", Fault{.delay = 10s});
  Request slow("PUT", url("/bucket/k") + query);
  slow.timeout = 50ms;
  auto timed_out = client->send(slow);
  ASSERT_FALSE(timed_out.has_value());
  texts.push_back(timed_out.error().message);
  server.release_stalled();

  server.route("GET", "/bucket/k", [](const standin::Request&) { return standin::Response::text(200, std::string(5000, 'b')); });
  server.fault("GET", "/bucket/k", Fault{.cut_body_at = 10});
  auto cut = client->send(Request("GET", url("/bucket/k") + query));
  ASSERT_TRUE(cut.has_value());
  ASSERT_TRUE(cut->body_error.has_value());
  texts.push_back(cut->body_error->message);

  auto scheme = client->send(Request("GET", "gopher://127.0.0.1/" + query));
  ASSERT_FALSE(scheme.has_value());
  texts.push_back(scheme.error().message);

  for (const auto& text : texts) {
    EXPECT_EQ(text.find(kMarker), std::string::npos) << text;
    // The parameter names must be gone too, so blanking out their values alone would not pass.
    EXPECT_EQ(text.find("X-Amz"), std::string::npos) << text;
  }
  // Entry 1 is the time-out. Its text still names the URL up to the path, so redaction leaves
  // enough to tell which request failed.
  EXPECT_NE(texts[1].find(url("/bucket/k")), std::string::npos) << texts[1];
}

// Redaction also has to cope with a URL without a path, where no slash is added, and with text
// that is no URL, which is still cut at the '?'.
TEST(HttpUrl, RedactsUserInfoQueryAndFragment) {
  EXPECT_EQ(redact_url("https://u:p@h.example:8443/a/b?sig=1#frag"), "https://h.example:8443/a/b");
  EXPECT_EQ(redact_url("https://h.example?x=1"), "https://h.example");
  EXPECT_EQ(redact_url("not a url?secret"), "not a url");
}

TEST(HttpUrl, AppendsQueryPairsAfterAnyQueryThere) {
  struct Case {
    std::string url;
    text::QueryPairs pairs;
    std::string expected;
  };
  // Without pairs a bare '?' is dropped. The first pair is joined by '?' or, after an existing
  // query, by '&', and a fragment stays at the end. A space becomes '+', and é becomes its two
  // UTF-8 bytes, %C3%A9.
  const Case cases[] = {
      {"http://h/p", {}, "http://h/p"},
      {"http://h/p?", {}, "http://h/p"},
      {"http://h/p", {{"a", "1 2"}, {"b", ""}}, "http://h/p?a=1+2&b="},
      {"http://h/p?x=1", {{"q", "é/&"}}, "http://h/p?x=1&q=%C3%A9%2F%26"},
      {"http://h/p?x=1#f", {{"k", "v"}}, "http://h/p?x=1&k=v#f"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_query(c.url, c.pairs), c.expected) << c.url;
}

TEST(HttpUrl, PartsGiveThePortAndQueryAndTheOrigin) {
  // Scheme and host come out in lower case. No port is given, so https supplies 443, and origin()
  // writes it out, which lets a URL with and one without the default port compare equal.
  auto parts = parse_url("HTTPS://Api.Example/v1/a?b=1&c=2");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->port, 443);
  EXPECT_EQ(parts->path, "/v1/a");
  EXPECT_EQ(parts->query, "b=1&c=2");
  EXPECT_EQ(parts->origin(), "https://api.example:443");
  // An IPv6 host keeps its brackets in the origin, as the colon before the port would be ambiguous
  // without them.
  EXPECT_EQ(parse_url("http://[::1]:8080")->origin(), "http://[::1]:8080");
  // An empty path becomes "/".
  EXPECT_EQ(parse_url("http://h")->path, "/");
  EXPECT_FALSE(parse_url("no url").has_value());
}

TEST(HttpUrl, KnowsLoopbackHosts) {
  // Names match in any case, every tested address that begins with 127 counts, and the IPv6 form
  // is given without brackets.
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  // The whole host has to match: a name that merely starts like a loopback address or like
  // localhost is refused, as are a private network address and an empty host.
  for (const char* host : {"example.com", "128.0.0.1", "127.0.0.1.example.com", "localhost.example", "10.0.0.1", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

}  // namespace
}  // namespace fennick::http
