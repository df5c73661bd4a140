// The stand-in records requests and answers from the newest matching route.
#include <gtest/gtest.h>
#include <httplib.h>

#include "standin/server.hpp"
#include "standin/service.hpp"

namespace fennick::standin {
namespace {

TEST(StandinTest, RoutesRecordAndOverride) {
  Server server;
  install_service(server);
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

  server.route("GET", "/health", [](const Request&) { return Response::empty(503); });
  EXPECT_EQ(client.Get("/health")->status, 503);
  EXPECT_EQ(client.Get("/nowhere")->status, 404);
  // An encoded line break in an id still reaches the routes and the log.
  EXPECT_EQ(client.Post("/events/a%0Ab/albums", "{}", "application/json")->status, 201);
  EXPECT_EQ(server.requests_to("POST", "/events/a%0Ab/albums").size(), 1u);

  EXPECT_EQ(nlohmann::json::parse(created->body)["event"], "e/1");
  EXPECT_EQ(server.requests_to("POST", "/events/e%2F1/albums").size(), 1u);
  auto all = server.requests();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].query, "x=1&a=b");
  EXPECT_EQ(all[1].header("content-type"), "application/json");
  server.stop();
}

}  // namespace
}  // namespace fennick::standin
