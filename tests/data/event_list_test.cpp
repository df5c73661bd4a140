// The event list as the dashboard reads it: short summaries in the service's
// order, with absent dates and covers left out.
#include <gtest/gtest.h>

#include "data/data_fixture.hpp"
#include "data/event_list.hpp"

namespace fennick::data {
namespace {

class EventListTest : public DataFixture {};

// e1 has its own event_date, so created_at is ignored. e2 has a null name and no event_date, so
// the id and created_at fill in. e3 has no date at all, so the key is absent rather than null.
TEST_F(EventListTest, SummariesKeepOrderAndLeaveOutAbsentKeys) {
  server.route("GET", "/events/my", [](const standin::Request&) {
    return standin::Response{200, R"({"items":[
      {"event_id":"e1","name":"Gala","event_date":"2025-06-01","created_at":"2025-01-01","cover_image_url":"https://c/1","can_upload":true},
      {"event_id":"e2","name":null,"created_at":"2025-02-02","allow_participant_upload":true,"extra":{"x":1}},
      {"event_id":"e3","can_upload":false,"can_manage":false,"allow_participant_upload":false}
    ],"total":3})", "application/json", {}};
  });
  auto got = call("list_events", Json::object());
  ASSERT_TRUE(got) << got.error();
  // Comparing the dumped text also pins the key order and shows that unknown keys such as extra
  // are dropped.
  EXPECT_EQ(got->dump(),
            R"([{"id":"e1","name":"Gala","date":"2025-06-01","cover_url":"https://c/1","is_uploadable":true},)"
            R"({"id":"e2","name":"e2","date":"2025-02-02","is_uploadable":true},)"
            R"({"id":"e3","name":"e3","is_uploadable":false}])");
}

TEST_F(EventListTest, CreatedEventsAreListed) {
  auto created = call("create_event", {{"payload", {{"name", "Birthday"}, {"event_date", "2025-07-07"}}}});
  ASSERT_TRUE(created) << created.error();
  auto got = call("list_events", Json::object());
  ASSERT_TRUE(got) << got.error();
  // One event was there before the new one.
  ASSERT_EQ(got->size(), 2u);
  // The service lists the newest event first.
  EXPECT_EQ((*got)[0]["id"], (*created)["event_id"]);
  EXPECT_EQ((*got)[0]["date"], "2025-07-07");
}

TEST_F(EventListTest, UnreadableListsAreNetworkErrors) {
  // In turn: an item without event_id, items that is not an array, a bare array, and text that is
  // not JSON.
  const char* bodies[] = {R"({"items":[{"name":"no id"}]})", R"({"items":{}})", "[]", "<html>"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    server.route("GET", "/events/my", [body](const standin::Request&) { return standin::Response::text(200, body); });
    EXPECT_TRUE(error_of("list_events", Json::object()).starts_with("network error: error decoding response body"));
  }
  server.route("GET", "/events/my", [](const standin::Request&) { return standin::Response::text(200, R"({"items":[]})"); });
  auto empty = call("list_events", Json::object());
  ASSERT_TRUE(empty) << empty.error();
  // An empty list is a success, not an error.
  EXPECT_EQ(empty->dump(), "[]");
}

}  // namespace
}  // namespace fennick::data
