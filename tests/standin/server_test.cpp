// The stand-in records requests and answers from the newest matching route.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <map>
#include <mutex>

#include "standin/server.hpp"
#include "standin/service.hpp"

namespace fennick::standin {
namespace {

// The order of the requests is part of the test: the log is later checked by position and by
// total, so a request added here shifts both.
TEST(StandinTest, RoutesRecordAndOverride) {
  Server server;
  install_service(server);
  // [^/]+ cannot cross a slash, yet a request for e%2F1 is expected to match and to hand the
  // handler e/1. The pattern therefore has to be tried on the encoded path, with the captures
  // decoded afterwards.
  server.route("POST", R"(/events/([^/]+)/albums)", [](const Request& r) {
    return Response::json(201, {{"event", r.params.at(0)}, {"name", r.json().value("name", "")}});
  });
  server.start();
  httplib::Client client("127.0.0.1", server.port());

  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  auto created = client.Post("/events/e%2F1/albums?x=1&a=b", R"({"name":"Day 1"})", "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);
  EXPECT_EQ(nlohmann::json::parse(created->body)["name"], "Day 1");

  // This registers a method and path that are already taken, on a running server. The newer route
  // has to win at once, so the same request turns from 200 to 503.
  server.route("GET", "/health", [](const Request&) { return Response::empty(503); });
  EXPECT_EQ(client.Get("/health")->status, 503);
  EXPECT_EQ(client.Get("/nowhere")->status, 404);
  // An encoded line break in an id still reaches the routes and the log.
  EXPECT_EQ(client.Post("/events/a%0Ab/albums", "{}", "application/json")->status, 201);
  // The log is looked up by the path as it was sent, still percent-encoded.
  EXPECT_EQ(server.requests_to("POST", "/events/a%0Ab/albums").size(), 1u);

  EXPECT_EQ(nlohmann::json::parse(created->body)["event"], "e/1");
  EXPECT_EQ(server.requests_to("POST", "/events/e%2F1/albums").size(), 1u);
  auto all = server.requests();
  // Two health checks, two album posts and the unmatched /nowhere make five, so a request that
  // ends in 404 is logged too.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].query, "x=1&a=b");
  EXPECT_EQ(all[1].header("content-type"), "application/json");
  server.stop();
}

// The cases cover an absent field, a number, a null and a body that is an array instead of an
// object. The message lists all the fields a route requires, including those that were sent: the
// first case supplies email and still expects "email and password".
TEST(StandinTest, SigninRoutesNameEveryTextFieldTheyMiss) {
  Server server;
  install_service(server);
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  struct Case {
    const char* path;
    const char* body;
    const char* missing;
  };
  const Case cases[] = {
      {"/auth/attendee/login", R"({"email":"a@b.c"})", "email and password"},
      {"/auth/attendee/signup", R"({"email":"a@b.c","password":7})", "email and password"},
      {"/auth/attendee/request-otp", "[]", "phone"},
      {"/auth/attendee/verify-otp", R"({"otp":"246810"})", "phone and otp"},
      {"/auth/attendee/request-password-reset", "{}", "email"},
      {"/auth/attendee/reset-password", R"({"email":"a@b.c","otp":"246810"})", "email, otp and password"},
      {"/auth/attendee/google-desktop", R"({"code":"c","redirect_uri":null})", "code, code_verifier and redirect_uri"},
  };
  for (const Case& c : cases) {
    auto answer = client.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, 422) << c.path;
    EXPECT_EQ(nlohmann::json::parse(answer->body)["detail"], std::string(c.missing) + " is required") << c.path;
  }
  server.stop();
}

// EVP_Digest sets length to 32 for SHA-256, giving 64 hex digits. The 02 width keeps leading
// zeros, so byte 10 becomes "0a".
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Bodies over the limit reach the route on disk (or only as a digest) and
// the log keeps their size and hash; stored files stream back out.
TEST(StandinTest, LargeBodiesLeaveOnlySizeAndHashInTheLog) {
  std::string large(100000, '\0');
  // i * 31 alone repeats every 256 bytes; i / 977 shifts the pattern as it goes, so misplaced
  // blocks show. Byte 0 is 0, while byte 1024 is 1.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + i / 977);
  const std::string small = large.substr(0, 500);
  for (bool spool : {true, false}) {
    SCOPED_TRACE(spool ? "spooled" : "digest only");
    Server server;
    server.body_memory_limit = 1000;
    server.spool_large_bodies = spool;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const BodyFile>> stored;
    std::vector<std::string> seen_in_route;
    server.route("PUT", "/store/(.+)", [&](const Request& r) {
      std::lock_guard lock(mutex);
      seen_in_route.push_back(r.body_file ? r.body_bytes() : r.body);
      // Sharing ownership of the file keeps it readable after this request ends, for the GET that
      // follows.
      if (r.body_file) stored[r.params.at(0)] = r.body_file;
      return Response::empty(200);
    });
    server.route("GET", "/store/(.+)", [&](const Request& r) {
      std::lock_guard lock(mutex);
      auto it = stored.find(r.params.at(0));
      return it == stored.end() ? Response::empty(404) : Response::stream(200, it->second, "application/octet-stream");
    });
    server.start();
    httplib::Client client("127.0.0.1", server.port());
    ASSERT_EQ(client.Put("/store/small", small, "application/octet-stream")->status, 200);
    ASSERT_EQ(client.Put("/store/large", large, "application/octet-stream")->status, 200);

    // The log is copied before the GET below, so it holds just the two PUTs.
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, small);
    EXPECT_EQ(log[0].body_size, small.size());
    EXPECT_EQ(log[0].body_sha256, sha256_hex(small));
    EXPECT_EQ(log[1].body, "");
    EXPECT_EQ(log[1].body_size, large.size());
    EXPECT_EQ(log[1].body_sha256, sha256_hex(large));
    EXPECT_FALSE(log[1].body_file);
    ASSERT_EQ(seen_in_route.size(), 2u);
    EXPECT_EQ(seen_in_route[0], small);
    // Comparing inside EXPECT_TRUE keeps a failure from printing 100,000 raw bytes.
    EXPECT_TRUE(seen_in_route[1] == (spool ? large : std::string())) << "route saw the wrong body";

    auto back = client.Get("/store/large");
    ASSERT_TRUE(back);
    // In digest-only mode the PUT had no body_file to store, so the lookup finds nothing and
    // answers 404.
    EXPECT_EQ(back->status, spool ? 200 : 404);
    if (spool) {
      EXPECT_TRUE(back->body == large) << "streamed body differs";
    }
    server.stop();
  }
}

}  // namespace
}  // namespace fennick::standin
