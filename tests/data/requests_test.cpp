// What each command sends: one request with the method, path, query and body
// the service expects, written down here once as a golden list.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "data/data_fixture.hpp"

namespace fennick::data {
namespace {

struct Golden {
  std::string command;
  Json args;  // "eventId": "E" stands for the fixture's event
  std::string method;
  std::string path;  // "{E}" stands for the encoded event id
  std::string query;
  std::optional<std::string> body;  // none: no body and no content type
};

std::string replace_event(std::string text, const std::string& event) {
  for (auto at = text.find("{E}"); at != std::string::npos; at = text.find("{E}", at)) text.replace(at, 3, event);
  return text;
}

class RequestsTest : public DataFixture {};

TEST_F(RequestsTest, EachCommandSendsItsOneRequest) {
  const Golden golden[] = {
      {"event_detail", {{"eventId", "E"}}, "GET", "/events/{E}", "", std::nullopt},
      {"event_stats", {{"eventId", "E"}, {"unused", 1}}, "GET", "/events/{E}/stats", "", std::nullopt},
      {"create_event", {{"payload", {{"name", "Gala"}, {"access_type", "private"}}}}, "POST", "/events", "",
       R"({"access_type":"private","name":"Gala"})"},
      {"create_event", {{"payload", nullptr}}, "POST", "/events", "", "null"},
      {"update_event", {{"eventId", "E"}, {"payload", {{"cover_image_key", "k/1"}}}}, "PATCH", "/events/{E}", "",
       R"({"cover_image_key":"k/1"})"},
      {"delete_event", {{"eventId", "E"}}, "DELETE", "/events/{E}", "", std::nullopt},
      {"set_gallery_theme", {{"eventId", "E"}}, "PUT", "/events/{E}/gallery-theme", "", R"({"theme":null})"},
      {"set_gallery_theme", {{"eventId", "E"}, {"theme", {{"palette", "noir"}, {"font", "serif"}}}}, "PUT",
       "/events/{E}/gallery-theme", "", R"({"theme":{"font":"serif","palette":"noir"}})"},
      {"gallery_list",
       {{"eventId", "E"}, {"limit", 0}, {"offset", 20}, {"mediaType", " photo\t"}, {"dateFrom", "   "}, {"dateTo", nullptr}},
       "GET", "/events/{E}/gallery", "limit=0&offset=20&media_type=photo", std::nullopt},
      {"gallery_list",
       {{"eventId", "E"}, {"limit", 10}, {"offset", 0}, {"mediaType", "video"}, {"dateFrom", "2024-01-01"},
        {"dateTo", "2024-12-31 "}},
       "GET", "/events/{E}/gallery", "limit=10&offset=0&media_type=video&date_from=2024-01-01&date_to=2024-12-31",
       std::nullopt},
      {"deleted_list", {{"eventId", "E"}, {"limit", 0}, {"offset", 4294967295u}}, "GET", "/events/{E}/media/deleted",
       "limit=0&offset=4294967295", std::nullopt},
      {"restore_media", {{"eventId", "E"}, {"mediaId", -5}}, "POST", "/events/{E}/media/-5/restore", "", std::nullopt},
      {"batch_delete", {{"eventId", "E"}, {"mediaIds", {3, 1, 3}}}, "POST", "/events/{E}/media/batch-delete", "",
       R"({"cull":false,"media_ids":[3,1,3]})"},
      {"batch_restore", {{"eventId", "E"}, {"mediaIds", {7}}}, "POST", "/events/{E}/media/batch-restore", "",
       R"({"media_ids":[7]})"},
      {"cluster_photos", {{"eventId", "E"}, {"personId", -2}, {"limit", 5}, {"offset", 0}}, "GET",
       "/events/{E}/clusters/-2/photos", "limit=5&offset=0", std::nullopt},
      {"clusters_rebuild", {{"eventId", "E"}}, "POST", "/events/{E}/clusters/rebuild", "", std::nullopt},
      {"album_create", {{"eventId", "E"}, {"name", " Day 1 "}, {"description", "\u3000\t\n"}}, "POST",
       "/events/{E}/albums", "", R"({"name":" Day 1 "})"},
      {"album_create", {{"eventId", "E"}, {"name", ""}, {"description", "  Ceremony  "}}, "POST", "/events/{E}/albums",
       "", R"({"description":"Ceremony","name":""})"},
      {"album_detail", {{"eventId", "E"}, {"albumId", 3}, {"limit", 0}, {"offset", 4294967295u}}, "GET",
       "/events/{E}/albums/3", "limit=0&offset=4294967295", std::nullopt},
      {"album_delete", {{"eventId", "E"}, {"albumId", -3}, {"deleteWithMedia", true}}, "DELETE", "/events/{E}/albums/-3",
       "delete_with_media=true", std::nullopt},
      {"album_add_media", {{"eventId", "E"}, {"albumId", 3}, {"mediaIds", Json::array()}}, "POST",
       "/events/{E}/albums/3/media", "", R"({"media_ids":[]})"},
      {"album_remove_media", {{"eventId", "E"}, {"albumId", 3}, {"mediaId", 9}}, "DELETE", "/events/{E}/albums/3/media/9",
       "", std::nullopt},
      {"album_selections_received", {{"eventId", "E"}}, "GET", "/events/{E}/album-selection/received", "", std::nullopt},
      {"participant_add", {{"eventId", "E"}, {"email", "  ann@example.com "}, {"phone", nullptr}}, "POST",
       "/events/{E}/participants", "", R"({"email":"ann@example.com"})"},
      {"editor_add", {{"eventId", "E"}, {"email", "   "}}, "POST", "/events/{E}/editors", "", "{}"},
      {"editor_add", {{"eventId", "E"}, {"email", " a@b.c"}, {"phone", " +1 555 0100 "}}, "POST", "/events/{E}/editors",
       "", R"({"email":"a@b.c","phone":"+1 555 0100"})"},
      {"participant_remove", {{"eventId", "E"}, {"participantId", -1}}, "DELETE", "/events/{E}/participants/-1", "",
       std::nullopt},
      {"cover_upload_url", {{"eventId", "E"}, {"filename", "My cover \u00e9.jpg"}}, "POST", "/events/{E}/cover/upload-url",
       "filename=My+cover+%C3%A9.jpg", std::nullopt},
      {"cover_from_media", {{"eventId", "E"}, {"mediaId", -4}, {"focalX", 0.25}, {"focalY", nullptr}}, "POST",
       "/events/{E}/cover-from-media", "", R"({"focal_x":0.25,"media_id":-4})"},
      {"import_from_link", {{"eventId", "E"}, {"url", " https://x "}}, "POST", "/events/{E}/import-from-link", "",
       R"({"url":" https://x "})"},
      {"import_cancel", {{"eventId", "E"}, {"importId", 12}}, "POST", "/events/{E}/imports/12/cancel", "", std::nullopt},
      {"list_events", Json::object(), "GET", "/events/my", "", std::nullopt},
  };
  for (const auto& g : golden) {
    SCOPED_TRACE(g.command + " " + g.args.dump());
    server.clear_requests();
    Json args = g.args;
    if (args.contains("eventId")) args["eventId"] = event_id;
    (void)call(g.command, args);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, g.method);
    EXPECT_EQ(r.path, replace_event(g.path, encoded_event()));
    EXPECT_EQ(r.query, g.query);
    EXPECT_EQ(r.header("Authorization"), "Bearer " + access_token);
    EXPECT_FALSE(r.header("X-Acting-Photographer-Id"));
    if (g.body) {
      EXPECT_EQ(r.body, *g.body);
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.body, "");
      EXPECT_FALSE(r.header("Content-Type")) << *r.header("Content-Type");
    }
  }
}

// Rows that share the plain shape: one id argument, one path, no body.
TEST_F(RequestsTest, PlainReadsAndRemovesFillTheirPaths) {
  const std::pair<const char*, const char*> plain[] = {
      {"clusters_list", "GET /events/{E}/clusters"},       {"albums_list", "GET /events/{E}/albums"},
      {"participants_list", "GET /events/{E}/participants"}, {"editors_list", "GET /events/{E}/editors"},
      {"imports_list", "GET /events/{E}/imports"},
  };
  for (const auto& [command, expected] : plain) {
    SCOPED_TRACE(command);
    server.clear_requests();
    (void)call(command, {{"eventId", event_id}});
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, replace_event(expected, encoded_event()));
  }
  server.clear_requests();
  (void)call("album_update", {{"eventId", event_id}, {"albumId", 4}, {"payload", nullptr}});
  (void)call("editor_remove", {{"eventId", event_id}, {"editorId", 8}});
  (void)call("import_status", {{"eventId", event_id}, {"importId", -9}});
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path + " " + seen[0].body, "PATCH /events/" + encoded_event() + "/albums/4 null");
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "DELETE /events/" + encoded_event() + "/editors/8");
  EXPECT_EQ(seen[2].method + " " + seen[2].path, "GET /events/" + encoded_event() + "/imports/-9");
}

TEST_F(RequestsTest, TheModuleRegistersItsThirtySixCommands) {
  const std::set<std::string> expected = {
      "list_events", "event_detail", "event_stats", "create_event", "update_event", "delete_event",
      "gallery_list", "deleted_list", "restore_media", "batch_restore", "batch_delete",
      "albums_list", "album_create", "album_detail", "album_update", "album_delete", "album_add_media",
      "album_remove_media", "album_selections_received", "clusters_list", "cluster_photos", "clusters_rebuild",
      "participants_list", "participant_add", "participant_remove", "editors_list", "editor_add", "editor_remove",
      "import_from_link", "imports_list", "import_status", "import_cancel", "cover_upload_url", "upload_cover_file",
      "cover_from_media", "set_gallery_theme"};
  std::set<std::string> names;
  for (const auto& command : data_commands()) names.insert(command.name);
  EXPECT_EQ(names, expected);
}

// The acting-photographer id goes with the first send and with the resend
// after a refresh, trimmed; blank adds nothing.
TEST_F(RequestsTest, ActingHeaderGoesWithFirstSendAndResend) {
  Row probe{.name = "acting_probe",
            .args = {{"eventId", Kind::String}, {"actingPhotographerId", Kind::OptString}},
            .method = Method::Get,
            .path = "/events/{eventId}/stats",
            .acting = "actingPhotographerId"};
  lib::Dispatcher probes({to_command(probe)});
  probes.manage(state);
  auto run = [&](Json args) {
    std::promise<Answer> answer;
    probes.invoke_handler(lib::Invocation{"acting_probe", std::move(args), "main", [&](Answer a) { answer.set_value(std::move(a)); }});
    return answer.get_future().get();
  };

  server.state<standin::AuthState>().revoke_access(access_token);
  auto answered = run({{"eventId", event_id}, {"actingPhotographerId", " 77\t"}});
  ASSERT_TRUE(answered) << answered.error();
  auto sent = server.requests_to("GET", "/events/" + encoded_event() + "/stats");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].header("Authorization"), sent[1].header("Authorization"));
  for (const auto& r : sent) EXPECT_EQ(r.header("X-Acting-Photographer-Id"), "77");

  server.clear_requests();
  ASSERT_TRUE(run({{"eventId", event_id}, {"actingPhotographerId", "  "}}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].header("X-Acting-Photographer-Id"));
}

}  // namespace
}  // namespace fennick::data
