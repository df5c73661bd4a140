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
  // A value equal to "E" is swapped only under the eventId key, so other ids and names are passed
  // on as written.
  Json args;  // "eventId": "E" stands for the fixture's event
  std::string method;
  // Compared in encoded form: the session id "cs 1" must appear as cs%201, with %20 for the space
  // where a query would have a plus sign.
  std::string path;  // "{E}" stands for the encoded event id
  // Compared as one string, so the order of the parameters matters as well as their values.
  // Encoding is form style: "My cover é.jpg" becomes My+cover+%C3%A9.jpg. Empty means that no
  // query is sent.
  std::string query;
  // The text must match byte for byte, with object keys in alphabetical order whatever order the
  // arguments had. A null payload is still a body, the four letters null, and an editor with a
  // blank email still sends {}; neither is the same as none.
  std::optional<std::string> body;  // none: no body and no content type
  // Defaults to none, which demands that the header be absent, so rows without an acting id can
  // leave this field out.
  std::optional<std::string> acting = std::nullopt;  // the acting-photographer header
};

// Fills in each {E} in the text. The search resumes where the replacement begins, not after it, so
// event must not itself contain {E}, or the loop would match its own insertion for ever. Text
// without a placeholder comes back unchanged.
std::string replace_event(std::string text, const std::string& event) {
  for (auto at = text.find("{E}"); at != std::string::npos; at = text.find("{E}", at)) text.replace(at, 3, event);
  return text;
}

// Adds nothing to the fixture; it gives these tests their own group name.
class RequestsTest : public DataFixture {};

// To cover a new command or argument case, add a row to the table; the loop below needs no change.
TEST_F(RequestsTest, EachCommandSendsItsOneRequest) {
  // Several rows sit on the edges of a rule. For event_engagement, top is held between 1 and 50,
  // so 0 goes out as 1 and 51 as 50. For download_activity, only the exact sort "last" is kept;
  // "Last", " last" and an empty string go out as count. Blank gallery filters are dropped and
  // others trimmed, while a label, a link or a role scope keeps its spaces. An activity_list
  // eventId that is null sends no parameter, but an empty one sends event_id= with nothing after
  // it. Media ids keep their order and duplicates, as in [3,1,3].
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

      // Account reads.
      {"plans_mine", Json::object(), "GET", "/plans/mine", "", std::nullopt},
      {"profile_full", Json::object(), "GET", "/photographers/me", "", std::nullopt},
      {"pro_status", Json::object(), "GET", "/orders/photographer-pro", "", std::nullopt},
      {"packages_catalog", {{"roleScope", " photographer "}}, "GET", "/packages", "role_scope=+photographer+",
       std::nullopt},
      {"activity_list", {{"eventId", nullptr}, {"limit", 30}, {"offset", 0}}, "GET", "/activity", "limit=30&offset=0",
       std::nullopt},
      {"activity_list", {{"eventId", ""}, {"limit", 0}, {"offset", 4294967295u}}, "GET", "/activity",
       "limit=0&offset=4294967295&event_id=", std::nullopt},
      {"activity_list", {{"eventId", " e 1"}, {"limit", 5}, {"offset", 10}}, "GET", "/activity",
       "limit=5&offset=10&event_id=+e+1", std::nullopt},
      {"managed_pages", Json::object(), "GET", "/me/managed-pages", "", std::nullopt},
      {"system_settings", Json::object(), "GET", "/system/settings", "", std::nullopt},

      // Plugin tokens: the label as given, the acting id trimmed, blank sends none.
      {"plugin_tokens_list", Json::object(), "GET", "/photographer/plugin-tokens", "", std::nullopt},
      {"plugin_tokens_list", {{"actingPhotographerId", "\t77 "}}, "GET", "/photographer/plugin-tokens", "",
       std::nullopt, "77"},
      {"plugin_token_create", {{"label", " Studio PC "}, {"actingPhotographerId", "   "}}, "POST",
       "/photographer/plugin-tokens", "", R"({"label":" Studio PC "})"},
      {"plugin_token_create", {{"label", ""}, {"actingPhotographerId", " 9"}}, "POST", "/photographer/plugin-tokens",
       "", R"({"label":""})", "9"},
      {"plugin_token_revoke", {{"id", -3}, {"actingPhotographerId", nullptr}}, "DELETE",
       "/photographer/plugin-tokens/-3", "", std::nullopt},
      {"plugin_token_revoke", {{"id", 8}, {"actingPhotographerId", "12"}}, "DELETE", "/photographer/plugin-tokens/8",
       "", std::nullopt, "12"},

      // Camera sessions: only the given keys go into the body, always an object.
      {"camera_access", Json::object(), "GET", "/camera-ingest/access", "", std::nullopt},
      {"camera_models", Json::object(), "GET", "/camera-models", "", std::nullopt},
      {"camera_session_create", {{"eventId", "E"}}, "POST", "/events/{E}/camera-sessions", "", "{}"},
      {"camera_session_create",
       {{"eventId", "E"}, {"modelKey", ""}, {"protocolPref", nullptr}, {"targetAlbumId", -7}}, "POST",
       "/events/{E}/camera-sessions", "", R"({"model_key":"","target_album_id":-7})"},
      {"camera_session_create",
       {{"eventId", "E"}, {"modelKey", " z6iii"}, {"protocolPref", "sftp "}, {"targetAlbumId", nullptr}}, "POST",
       "/events/{E}/camera-sessions", "", R"({"model_key":" z6iii","protocol_pref":"sftp "})"},
      {"camera_session_status", {{"eventId", "E"}, {"sessionId", "cs 1"}}, "GET", "/events/{E}/camera-sessions/cs%201",
       "", std::nullopt},
      {"camera_session_revoke", {{"eventId", "E"}, {"sessionId", "cs_1"}}, "DELETE",
       "/events/{E}/camera-sessions/cs_1", "", std::nullopt},
      {"camera_root_cert_save", {{"destDir", "/nonexistent/fennick-test"}}, "GET", "/camera-ingest/root-cert", "",
       std::nullopt},

      // Download lookups, statistics and zip exports.
      {"raw_original_url", {{"eventId", "E"}, {"mediaId", -1}}, "GET", "/events/{E}/media/-1/raw-original", "",
       std::nullopt},
      {"download_quota", {{"eventId", "E"}}, "GET", "/events/{E}/download-quota", "", std::nullopt},
      {"event_engagement", {{"eventId", "E"}, {"top", 0}}, "GET", "/events/{E}/engagement", "top=1", std::nullopt},
      {"event_engagement", {{"eventId", "E"}, {"top", 12}}, "GET", "/events/{E}/engagement", "top=12", std::nullopt},
      {"event_engagement", {{"eventId", "E"}, {"top", 50}}, "GET", "/events/{E}/engagement", "top=50", std::nullopt},
      {"event_engagement", {{"eventId", "E"}, {"top", 51}}, "GET", "/events/{E}/engagement", "top=50", std::nullopt},
      {"event_engagement", {{"eventId", "E"}, {"top", 4294967295u}}, "GET", "/events/{E}/engagement", "top=50",
       std::nullopt},
      {"download_activity",
       {{"eventId", "E"}, {"anonymize", true}, {"sort", "last"}, {"includeStaff", false}, {"limit", 100},
        {"offset", 0}},
       "GET", "/events/{E}/download-activity", "anonymize=true&sort=last&include_staff=false&limit=100&offset=0",
       std::nullopt},
      {"download_activity",
       {{"eventId", "E"}, {"anonymize", false}, {"sort", "Last"}, {"includeStaff", true}, {"limit", 0},
        {"offset", 7}},
       "GET", "/events/{E}/download-activity", "anonymize=false&sort=count&include_staff=true&limit=0&offset=7",
       std::nullopt},
      {"download_activity",
       {{"eventId", "E"}, {"anonymize", false}, {"sort", " last"}, {"includeStaff", true}, {"limit", 1},
        {"offset", 0}},
       "GET", "/events/{E}/download-activity", "anonymize=false&sort=count&include_staff=true&limit=1&offset=0",
       std::nullopt},
      {"download_activity",
       {{"eventId", "E"}, {"anonymize", false}, {"sort", ""}, {"includeStaff", false}, {"limit", 1}, {"offset", 0}},
       "GET", "/events/{E}/download-activity", "anonymize=false&sort=count&include_staff=false&limit=1&offset=0",
       std::nullopt},
      {"export_zip_start", {{"eventId", "E"}, {"mediaIds", Json::array()}, {"size", "original"}}, "POST",
       "/events/{E}/gallery/export-zip", "", R"({"size":"original"})"},
      {"export_zip_start", {{"eventId", "E"}, {"mediaIds", {5, 3, 5}}, {"size", " web "}}, "POST",
       "/events/{E}/gallery/export-zip", "", R"({"media_ids":[5,3,5],"size":" web "})"},
      {"export_zip_start", {{"eventId", "E"}, {"mediaIds", {1}}, {"size", ""}}, "POST", "/events/{E}/gallery/export-zip",
       "", R"({"media_ids":[1],"size":""})"},
      {"export_zip_status", {{"eventId", "E"}, {"jobId", -12}}, "GET", "/events/{E}/gallery/export-zip/-12", "",
       std::nullopt},
  };
  for (const auto& g : golden) {
    // A failure then names the row by command and arguments, which matters because many rows share
    // a command.
    SCOPED_TRACE(g.command + " " + g.args.dump());
    // Forgets the requests of the previous row, and any made during set-up, so that the count
    // below is about this row alone.
    server.clear_requests();
    // The table is const, so the placeholders are filled in on a copy.
    Json args = g.args;
    // The contains check comes first because reading a missing key with [] on a mutable object
    // would insert it as null and change what the command receives. Rows with a null, empty or " e
    // 1" eventId are left alone.
    if (args.contains("eventId") && args["eventId"] == "E") args["eventId"] = event_id;
    // The directory in the table is only a marker; the command gets the fixture's scratch
    // directory as its destination instead.
    if (args.contains("destDir")) args["destDir"] = scratch.str();
    (void)call(g.command, args);
    // The answer of the call is discarded on purpose: a row may name an album or job that the
    // server does not know, and the request is what counts even when the reply is an error.
    auto seen = server.requests();
    // Zero would mean the arguments were turned down before sending, and two or more an extra
    // lookup or a resend. A mismatch ends the whole test here, which also protects the access to
    // seen[0].
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, g.method);
    // The recorded path is still percent-encoded, so the placeholder is filled with the encoded
    // id, whereas the arguments above took the plain one.
    EXPECT_EQ(r.path, replace_event(g.path, encoded_event()));
    EXPECT_EQ(r.query, g.query);
    EXPECT_EQ(r.header("Authorization"), "Bearer " + access_token);
    // Both sides are optional, so this one comparison covers a wrong value, a missing header and a
    // header that should not be there.
    EXPECT_EQ(r.header("X-Acting-Photographer-Id"), g.acting);
    // Tests whether a body is expected, not whether it has content: the rows expecting {} or null
    // take this branch and need the JSON content type.
    if (g.body) {
      EXPECT_EQ(r.body, *g.body);
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.body, "");
      // The header is dereferenced only when the expectation fails, and it fails only when the
      // header is present, so the message has a value to print.
      EXPECT_FALSE(r.header("Content-Type")) << *r.header("Content-Type");
    }
  }
}

// Rows that share the plain shape: one id argument, one path, no body.
TEST_F(RequestsTest, PlainReadsAndRemovesFillTheirPaths) {
  // Method and path share one string here because nothing else differs between these rows.
  // Queries, bodies and headers are not compared in this test.
  const std::pair<const char*, const char*> plain[] = {
      {"clusters_list", "GET /events/{E}/clusters"},       {"albums_list", "GET /events/{E}/albums"},
      {"participants_list", "GET /events/{E}/participants"}, {"editors_list", "GET /events/{E}/editors"},
      {"imports_list", "GET /events/{E}/imports"},
  };
  for (const auto& [command, expected] : plain) {
    SCOPED_TRACE(command);
    // Without this the second command would find two recorded requests and stop at the size check.
    server.clear_requests();
    (void)call(command, {{"eventId", event_id}});
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, replace_event(expected, encoded_event()));
  }
  // Cleared once for the three calls that follow, so their requests pile up and are checked by
  // position. The indexes below depend on the order of the calls.
  server.clear_requests();
  (void)call("album_update", {{"eventId", event_id}, {"albumId", 4}, {"payload", nullptr}});
  (void)call("editor_remove", {{"eventId", event_id}, {"editorId", 8}});
  (void)call("import_status", {{"eventId", event_id}, {"importId", -9}});
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The trailing null is the body: a null payload is sent on as JSON text, not left out.
  EXPECT_EQ(seen[0].method + " " + seen[0].path + " " + seen[0].body, "PATCH /events/" + encoded_event() + "/albums/4 null");
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "DELETE /events/" + encoded_event() + "/editors/8");
  EXPECT_EQ(seen[2].method + " " + seen[2].path, "GET /events/" + encoded_event() + "/imports/-9");
}

// Compares the names in both directions, so a command that is added, removed or renamed in the
// module needs the same change in this list.
TEST_F(RequestsTest, TheModuleRegistersItsCommands) {
  const std::set<std::string> expected = {
      "list_events", "event_detail", "event_stats", "create_event", "update_event", "delete_event",
      "gallery_list", "deleted_list", "restore_media", "batch_restore", "batch_delete",
      "albums_list", "album_create", "album_detail", "album_update", "album_delete", "album_add_media",
      "album_remove_media", "album_selections_received", "clusters_list", "cluster_photos", "clusters_rebuild",
      "participants_list", "participant_add", "participant_remove", "editors_list", "editor_add", "editor_remove",
      "import_from_link", "imports_list", "import_status", "import_cancel", "cover_upload_url", "upload_cover_file",
      "cover_from_media", "set_gallery_theme",
      // Account services, camera sessions, downloads and exports.
      "plans_mine", "profile_full", "pro_status", "packages_catalog", "activity_list", "managed_pages",
      "system_settings", "plugin_tokens_list", "plugin_token_create", "plugin_token_revoke", "camera_access",
      "camera_models", "camera_session_create", "camera_session_status", "camera_session_revoke",
      "camera_root_cert_save", "download_url_to", "download_selected", "download_raw_selected", "raw_original_url",
      "download_quota", "storage_usage", "event_engagement", "download_activity", "export_zip_start",
      "export_zip_status"};
  // Collecting into a set makes the order of registration irrelevant; it also folds repeated names
  // into one.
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
  // The probe is not among the module's commands, so it gets a dispatcher of its own. That
  // dispatcher is given the fixture's state, which ties the probe to the same session whose token
  // is revoked below.
  lib::Dispatcher probes({to_command(probe)});
  probes.manage(state);
  // Turns the callback style of the dispatcher into a plain return value. The resolver captures
  // the local promise by reference, which holds because the lambda does not return until the
  // answer has arrived.
  auto run = [&](Json args) {
    std::promise<Answer> answer;
    probes.invoke_handler(lib::Invocation{"acting_probe", std::move(args), "main", [&](Answer a) { answer.set_value(std::move(a)); }});
    // Blocks until the resolver runs; a command that never answered would hang the test here
    // rather than fail it.
    return answer.get_future().get();
  };

  // Revoked on the server only, so the client still sends the old token, is refused, and has to
  // refresh before it sends again. This must come before the call, or there would be a single send
  // and nothing to compare.
  server.state<standin::AuthState>().revoke_access(access_token);
  auto answered = run({{"eventId", event_id}, {"actingPhotographerId", " 77\t"}});
  ASSERT_TRUE(answered) << answered.error();
  // Filtered by method and path, because the refresh is a request too and would otherwise be
  // counted with the two sends.
  auto sent = server.requests_to("GET", "/events/" + encoded_event() + "/stats");
  ASSERT_EQ(sent.size(), 2u);
  // Different tokens show that the second send followed a refresh and was not a bare repeat of the
  // first.
  EXPECT_NE(sent[0].header("Authorization"), sent[1].header("Authorization"));
  // The argument was " 77\t"; both sends must carry the trimmed 77, so the resend may not lose the
  // header or fall back to the raw text.
  for (const auto& r : sent) EXPECT_EQ(r.header("X-Acting-Photographer-Id"), "77");

  // Drops the refused send, the refresh and the resend, so the next count starts from zero.
  server.clear_requests();
  // The token renewed by the first run is still valid, so this call needs no refresh.
  ASSERT_TRUE(run({{"eventId", event_id}, {"actingPhotographerId", "  "}}));
  // Counts all requests this time, not just those to the stats path, so an unexpected refresh
  // would show up as well.
  ASSERT_EQ(server.requests().size(), 1u);
  // Spaces alone count as no id: the header must be missing altogether, not present with an empty
  // value.
  EXPECT_FALSE(server.requests()[0].header("X-Acting-Photographer-Id"));
}

}  // namespace
}  // namespace fennick::data
