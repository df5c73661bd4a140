// The duplicate check against the stand-in: what is sent, how the answer is
// mapped, and the failures.
#include "ingest_fixture.hpp"

namespace fennick::ingest::testing {
namespace {

using Duplicates = IngestFixture;

TEST_F(Duplicates, TheServiceNamesWhatItHolds) {
  {
    auto& events = server.state<standin::EventsState>();
    // The inner scope lets go of the mutex before the command's request needs an answer from this
    // state.
    std::lock_guard lock(events.mutex);
    events.add_media(event_id, "IMG_1.jpg", "photo", 100);
  }
  // An entry may be an object or a [filename, size] pair. The object also keeps this list an
  // array: nlohmann turns a braced list made up only of string-led pairs into an object.
  Json got = ok("check_duplicates", {{"eventId", event_id},
                                     {"files", {{{"filename", "IMG_1.jpg"}, {"size", 100}, {"x", 1}},
                                                Json{"IMG_1.jpg", 101}, Json{"IMG_2.jpg", -5}}}});
  // Size counts as well as name: IMG_1.jpg at 101 is not reported.
  EXPECT_EQ(got, (Json{{{"filename", "IMG_1.jpg"}, {"size", 100}}}));
  auto sent = server.requests_to("POST", "/events/" + event_id + "/media/check-duplicates");
  ASSERT_EQ(sent.size(), 1u);
  // Pairs go out as objects in the order given, the extra key x is dropped, and -5 is passed on
  // unchanged.
  EXPECT_EQ(sent[0].json(), (Json{{"files", {{{"filename", "IMG_1.jpg"}, {"size", 100}},
                                             {{"filename", "IMG_1.jpg"}, {"size", 101}},
                                             {{"filename", "IMG_2.jpg"}, {"size", -5}}}}}));
  // An empty list is still one request.
  EXPECT_EQ(ok("check_duplicates", {{"eventId", event_id}, {"files", Json::array()}}), Json::array());
  EXPECT_EQ(server.requests_to("POST", "/events/" + event_id + "/media/check-duplicates").back().json(),
            (Json{{"files", Json::array()}}));
}

TEST_F(Duplicates, AnswerMapping) {
  struct Case {
    int status;
    std::string body;
    std::variant<Json, std::string> expect;  // result, or the error's beginning
  };
  // Only entries with duplicate true come back. In the fourth case that is three of four: the
  // repeat is kept, and the entry without name or size becomes "" and 0. A repeated key in the
  // answer fails like text that is not JSON.
  const std::vector<Case> cases = {
      {200, "{}", Json::array()},
      {200, R"({"results": []})", Json::array()},
      {200, R"({"results": [{"filename": "a", "size": 1}]})", Json::array()},
      {200, R"({"results": [{"filename": "a", "size": 1, "duplicate": true}, {"duplicate": false},
                            {"filename": "a", "size": 1, "duplicate": true}, {"duplicate": true}], "more": 1})",
       Json{{{"filename", "a"}, {"size", 1}}, {{"filename", "a"}, {"size", 1}}, {{"filename", ""}, {"size", 0}}}},
      {200, "not json", std::string("network error: ")},
      {200, R"({"results": [], "results": []})", std::string("network error: ")},
      {403, R"({"detail": "no"})", std::string("backend 403: {\"detail\": \"no\"}")},
      {500, "down", std::string("backend 500: down")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.route("POST", "/events/([^/]+)/media/check-duplicates",
                 [&](const standin::Request&) { return standin::Response::text(c.status, c.body); });
    // No files are asked about, yet the answer's entries are still expected: the result is not
    // matched against the request.
    auto got = call("check_duplicates", {{"eventId", event_id}, {"files", Json::array()}});
    if (std::holds_alternative<Json>(c.expect)) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(Json::parse(got->dump()), std::get<Json>(c.expect));
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(std::get<std::string>(c.expect))) << got.error();
    }
  }
}

TEST_F(Duplicates, BadArgumentsAndEventIdsSendNothing) {
  // In turn: a fractional size, a size as text, an array without a size, an object without a
  // filename, and an array of three.
  for (const Json& files : {Json{{{"filename", "a"}, {"size", 1.5}}}, Json{{{"filename", "a"}, {"size", "1"}}},
                            Json{Json{"a"}}, Json{{{"size", 1}}}, Json{Json{"a", 1, 2}}}) {
    SCOPED_TRACE(files.dump());
    std::string error = error_of("check_duplicates", {{"eventId", event_id}, {"files", files}});
    EXPECT_TRUE(error.starts_with("invalid args `files` for command `check_duplicates`")) << error;
  }
  // As path segments these would change the route: /events/../media resolves to /media, and
  // percent-encoding leaves dots as they are.
  for (std::string id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(error_of("check_duplicates", {{"eventId", id}, {"files", Json::array()}}).empty());
  }
  // This looks at the whole record, so it has to come before the call below that does send.
  EXPECT_TRUE(server.requests().empty());
  // Slashes stay inside one segment.
  server.route("POST", ".*", [](const standin::Request&) { return standin::Response::json(200, Json::object()); });
  // The catch-all route answers even a wrongly split path, leaving the recorded path to decide.
  // Its {} reads as no duplicates, so ok() passes.
  ok("check_duplicates", {{"eventId", "a/b"}, {"files", Json::array()}});
  EXPECT_EQ(server.requests().back().path, "/events/a%2Fb/media/check-duplicates");
}

}  // namespace
}  // namespace fennick::ingest::testing
