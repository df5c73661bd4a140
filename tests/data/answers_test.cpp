// How answers and failures reach the interface, and what never leaves: bad
// arguments and ids that would name another endpoint.
#include <gtest/gtest.h>

#include <regex>

#include "data/data_fixture.hpp"

namespace fennick::data {
namespace {

class AnswersTest : public DataFixture {
 protected:
  // Makes the service answer GET /events/{event} (and POST import-from-link) with `response`.
  void answer_with(standin::Response response) {
    // The star stands for any method, and the optional group lets one route cover both the event
    // itself and its link import.
    server.route("*", "/events/[^/]+(/import-from-link)?", [response](const standin::Request&) { return response; });
  }
};

TEST_F(AnswersTest, GenericAnswerMapping) {
  struct Case {
    standin::Response response;
    // Error text is included so that one comparison covers both outcomes.
    std::string expected;  // the answer's JSON text, or "error: " and the error text
  };
  // No body and a blank body both give null. Object keys come out sorted at every depth, so b, a,
  // n becomes a, b, n, while the array [3,1] keeps its order. Only 403 is worded as forbidden;
  // other failures carry their status number, and an empty body leaves nothing after the colon.
  const Case cases[] = {
      {standin::Response::empty(204), "null"},
      {standin::Response::text(200, "  \n\t "), "null"},
      {standin::Response{200, R"({"b":1,"a":{"d":2,"c":[3,1]},"n":1.5})", "application/json", {}},
       R"({"a":{"c":[3,1],"d":2},"b":1,"n":1.5})"},
      {standin::Response::text(403, R"({"detail":"not yours"})"), R"(error: forbidden: {"detail":"not yours"})"},
      {standin::Response::text(404, "gone"), "error: backend 404: gone"},
      {standin::Response::empty(500), "error: backend 500: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    answer_with(c.response);
    auto got = call("event_detail", {{"eventId", event_id}});
    EXPECT_EQ(got ? got->dump() : "error: " + got.error(), c.expected);
  }
  // Kept out of the table because the parser's own message follows the prefix and is not fixed
  // here.
  answer_with(standin::Response{200, "<html>hello</html>", "text/html", {}});
  EXPECT_TRUE(error_of("event_detail", {{"eventId", event_id}}).starts_with("serialization error: "));
}

// Typed reads and link imports tell no 403 apart: it is a backend failure.
TEST_F(AnswersTest, ListAndLinkImportReport403AsBackend) {
  server.route("GET", "/events/my", [](const standin::Request&) { return standin::Response::text(403, "no"); });
  // The list is read before answer_with is called, because that helper's pattern also matches
  // /events/my.
  EXPECT_EQ(error_of("list_events", Json::object()), "backend 403: no");
  answer_with(standin::Response::text(403, "nope"));
  EXPECT_EQ(error_of("import_from_link", {{"eventId", event_id}, {"url", "https://x"}}), "backend 403: nope");
}

TEST_F(AnswersTest, LinkImportMergesRetryAfter) {
  struct Case {
    std::string body;
    std::string retry_after;
    std::string expected;
  };
  // The header's seconds go inside `detail` when that is an object, otherwise beside it at the top
  // level. " +7 " is trimmed and read as 7. A body that is not a JSON object has no place for the
  // number and stays as it was, and so does any body when the header is a date and not a count of
  // seconds.
  const Case cases[] = {
      {R"({"detail":{"code":"already_running"}})", "120",
       R"(backend 429: {"detail":{"code":"already_running","retry_after_seconds":120}})"},
      {R"({"detail":"busy","z":1})", " +7 ", R"(backend 429: {"detail":"busy","retry_after_seconds":7,"z":1})"},
      {R"([1,2])", "120", "backend 429: [1,2]"},
      {"slow down", "120", "backend 429: slow down"},
      {R"({"detail":"busy"})", "Wed, 21 Oct 2015 07:28:00 GMT", R"(backend 429: {"detail":"busy"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after);
    answer_with(standin::Response{429, c.body, "application/json", {{"Retry-After", c.retry_after}}});
    EXPECT_EQ(error_of("import_from_link", {{"eventId", event_id}, {"url", "https://x"}}), c.expected);
  }
}

TEST_F(AnswersTest, ServiceAnswersPassThrough) {
  auto created = call("album_create", {{"eventId", event_id}, {"name", "Day 1"}, {"description", nullptr}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ((*created)["name"], "Day 1");
  auto listed = call("albums_list", {{"eventId", event_id}});
  ASSERT_TRUE(listed) << listed.error();
  // The list holds just the album made above, and the matching id shows that both calls reached
  // the same event.
  ASSERT_EQ((*listed)["items"].size(), 1u);
  EXPECT_EQ((*listed)["items"][0]["id"], (*created)["id"]);
  auto removed = call("album_delete", {{"eventId", event_id}, {"albumId", (*created)["id"]}, {"deleteWithMedia", false}});
  ASSERT_TRUE(removed) << removed.error();
  // A deletion that worked has nothing to report, so the answer is null and not an error.
  EXPECT_TRUE(removed->is_null());

  auto started = call("import_from_link", {{"eventId", event_id}, {"url", "https://drive.google.com/drive/folders/x"}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["provider"], "google_drive_link");
  // The first import is still running, so the same call for the same event is now refused.
  auto again = call("import_from_link", {{"eventId", event_id}, {"url", "https://drive.google.com/drive/folders/x"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            R"(backend 429: {"detail":{"code":"already_running","message":"an import is running","retry_after_seconds":120}})");
}

// Bad arguments end the call before anything is sent.
TEST_F(AnswersTest, ArgumentErrorsSendNothing) {
  struct Case {
    std::string command;
    Json args;
    std::string expected;
  };
  // The wording depends on what is wrong. An absent key is "missing", null or another type is an
  // "invalid type", and -1 is an "invalid value" because it is an integer outside the u32 range.
  // 2.5 is a type error, since it is not an integer at all. Text is never turned into a number, so
  // "7" fails as an id, and a bad element such as "2" is reported under the name of its list.
  const Case cases[] = {
      {"event_detail", Json::object(),
       "invalid args `eventId` for command `event_detail`: command event_detail missing required key eventId"},
      {"update_event", {{"eventId", nullptr}, {"payload", 1}},
       "invalid args `eventId` for command `update_event`: invalid type: null, expected a string"},
      {"create_event", Json::object(),
       "invalid args `payload` for command `create_event`: command create_event missing required key payload"},
      {"gallery_list", {{"eventId", "e"}, {"limit", -1}, {"offset", 0}},
       "invalid args `limit` for command `gallery_list`: invalid value: integer `-1`, expected u32"},
      {"album_detail", {{"eventId", "e"}, {"albumId", 1}, {"limit", 2.5}, {"offset", 0}},
       "invalid args `limit` for command `album_detail`: invalid type: floating point `2.5`, expected u32"},
      {"cluster_photos", {{"eventId", "e"}, {"limit", 1}, {"offset", 0}},
       "invalid args `personId` for command `cluster_photos`: command cluster_photos missing required key personId"},
      {"batch_delete", {{"eventId", "e"}, {"mediaIds", {1, "2"}}},
       "invalid args `mediaIds` for command `batch_delete`: invalid type: string \"2\", expected i64"},
      {"batch_delete", {{"eventId", "e"}, {"mediaIds", {1}}, {"cull", "yes"}},
       "invalid args `cull` for command `batch_delete`: invalid type: string \"yes\", expected a boolean"},
      {"album_delete", {{"eventId", "e"}, {"albumId", 1}},
       "invalid args `deleteWithMedia` for command `album_delete`: command album_delete missing required key "
       "deleteWithMedia"},
      {"participant_remove", {{"eventId", "e"}, {"participantId", "7"}},
       "invalid args `participantId` for command `participant_remove`: invalid type: string \"7\", expected i64"},
      {"cover_from_media", {{"eventId", "e"}, {"mediaId", 1}, {"focalX", "left"}},
       "invalid args `focalX` for command `cover_from_media`: invalid type: string \"left\", expected f64"},
      {"upload_cover_file", {{"filePath", "/tmp/x.jpg"}},
       "invalid args `uploadUrl` for command `upload_cover_file`: command upload_cover_file missing required key "
       "uploadUrl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(error_of(c.command, c.args), c.expected);
  }
  // A bytes payload has no named keys, so the first argument the command looks for is the one
  // reported.
  EXPECT_EQ(error_of_payload("event_stats", lib::Bytes{1, 2}),
            "invalid args `eventId` for command `event_stats`: command event_stats expected a value for key eventId "
            "but the IPC call used a bytes payload");
  // Checked once at the end, because the server's record covers every call of this test.
  EXPECT_TRUE(server.requests().empty());
}

// An id is always exactly one path segment of the endpoint it was meant for.
TEST_F(AnswersTest, HostileIdsNeverReachAnotherEndpoint) {
  // Each of these could change the request if it were pasted into the URL as it is: slashes add
  // segments, ? starts a query, # cuts the path short, %2F may be decoded to a slash, and a tab
  // with a header name tries to break out of the request line.
  const char* hostile[] = {"../photographers/me", "1/media/batch-delete", "a?b=c", "x#y", "%2F..", " ", "...",
                           "e\tX-Evil: 1"};
  for (const char* id : hostile) {
    SCOPED_TRACE(id);
    // Cleared for each id, so the count of five below belongs to this id alone.
    server.clear_requests();
    (void)call("event_detail", {{"eventId", id}});
    (void)call("delete_event", {{"eventId", id}});
    (void)call("album_delete", {{"eventId", id}, {"albumId", 1}, {"deleteWithMedia", true}});
    (void)call("batch_delete", {{"eventId", id}, {"mediaIds", {1}}});
    (void)call("import_from_link", {{"eventId", id}, {"url", "https://x"}});
    // The result is read without a check, which holds because none of these ids is empty, "." or
    // "..", the three values that are refused.
    const std::string segment = *text::encode_path_segment(id);
    auto seen = server.requests();
    // Every call is sent: such ids are encoded, not rejected.
    EXPECT_EQ(seen.size(), 5u);
    // Characters with a meaning in a pattern are escaped first. Without that, the id "..." would
    // match any three characters and the check would let a wrong path pass. The optional ending
    // lists the only endpoints the five calls may reach.
    const std::regex allowed("/events/" + std::regex_replace(segment, std::regex(R"([.?*+^$|()\[\]{}\\])"), R"(\$&)") +
                             "(/albums/1|/media/batch-delete|/import-from-link)?");
    for (const auto& r : seen) {
      EXPECT_TRUE(std::regex_match(r.path, allowed)) << r.method << " " << r.path;
      // Only the album deletion has a query of its own. For the others it must be empty, so an id
      // like "a?b=c" has not slipped a parameter in.
      EXPECT_EQ(r.query, r.method == "DELETE" && r.path.ends_with("/albums/1") ? "delete_with_media=true" : "");
    }
  }
}

TEST_F(AnswersTest, EmptyAndDotIdsAreRefusedBeforeAnyRequest) {
  // Encoding cannot help with these. An empty id leaves a segment blank, and dot segments are
  // resolved away by URL handling: /events/../media becomes /media.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    const std::string why = std::string("invalid id \"") + id + "\": an id must not be empty, \".\" or \"..\"";
    // The argument and the command are named in front of the reason, as for any other bad
    // argument. The three calls cover a plain read, a batch write and an id with more segments
    // behind it.
    EXPECT_EQ(error_of("event_detail", {{"eventId", id}}), "invalid args `eventId` for command `event_detail`: " + why);
    EXPECT_EQ(error_of("batch_restore", {{"eventId", id}, {"mediaIds", {1}}}),
              "invalid args `eventId` for command `batch_restore`: " + why);
    EXPECT_EQ(error_of("album_remove_media", {{"eventId", id}, {"albumId", 1}, {"mediaId", 2}}),
              "invalid args `eventId` for command `album_remove_media`: " + why);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AnswersTest, NoSessionMeansNoRequest) {
  // The client has nothing left to sign in with, so both a write and a typed read fail on this
  // side. The empty request record shows that no refresh was tried either.
  client->clear_session();
  EXPECT_EQ(error_of("set_gallery_theme", {{"eventId", event_id}}), "authentication expired");
  EXPECT_EQ(error_of("list_events", Json::object()), "authentication expired");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace fennick::data
