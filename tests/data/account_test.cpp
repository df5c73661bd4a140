// Account services, plugin tokens, camera sessions, statistics and zip
// exports against the stand-in: what each answers, and what it keeps to itself.
#include <gtest/gtest.h>

#include "data/data_fixture.hpp"
#include "standin/account_routes.hpp"
#include "standin/signin_routes.hpp"
#include "support/log_capture.hpp"

namespace fennick::data {
namespace {

class AccountTest : public DataFixture {
 protected:
  void answer(const std::string& method, const std::string& path, standin::Response response) {
    server.route(method, path, [response](const standin::Request&) { return response; });
  }
  // Folds success and failure into one string, so a table can state either outcome in a single
  // column.
  std::string text_of(const Answer& got) { return got ? got->dump() : "error: " + got.error(); }
};

// Every command of these services answers a valid argument object.
TEST_F(AccountTest, EveryCommandAnswersValidArguments) {
  auto media = add_photos(2);
  server.state<standin::SigninState>().set_profile(user.id, {{"studio_name", "North Light"}, {"total_photos", 2}});
  std::int64_t raw = 0;
  {
    auto& events = server.state<standin::EventsState>();
    // The state is shared with the server's handlers, so it is changed under its mutex. The block
    // ends before the first call, so that no handler has to wait for a lock this thread still
    // holds.
    std::lock_guard lock(events.mutex);
    raw = *events.add_media(event_id, "DSC_1.NEF", "raw", 300);
  }
  // Session, token and job are made first because entries in the table need their ids. These calls
  // leave optional arguments out, while the table passes several of them as null, so both forms
  // have to be accepted.
  auto session = call("camera_session_create", {{"eventId", event_id}, {"modelKey", "z6iii"}});
  ASSERT_TRUE(session) << session.error();
  auto token = call("plugin_token_create", {{"label", "Laptop"}});
  ASSERT_TRUE(token) << token.error();
  // One photo is chosen here on purpose. An empty list would mean the whole gallery, which is
  // granted once a day and is needed by the export_zip_start entry in the table.
  auto job = call("export_zip_start", {{"eventId", event_id}, {"mediaIds", {media[0]}}, {"size", "web"}});
  ASSERT_TRUE(job) << job.error();
  const std::string link = server.base_url() + "/storage/zip/1.zip";
  const Json item = {{"media_id", media[0]}, {"url", link}, {"filename", "a.jpg"}};

  // The order counts where entries share an object: the camera session's status is read before the
  // session is revoked.
  const std::pair<const char*, Json> calls[] = {
      {"plans_mine", Json::object()},
      {"profile_full", Json::object()},
      {"pro_status", Json::object()},
      {"packages_catalog", {{"roleScope", "photographer"}}},
      {"activity_list", {{"eventId", nullptr}, {"limit", 30}, {"offset", 0}}},
      {"managed_pages", Json::object()},
      {"system_settings", Json::object()},
      {"plugin_tokens_list", {{"actingPhotographerId", nullptr}}},
      {"plugin_token_create", {{"label", "Desk"}, {"actingPhotographerId", nullptr}}},
      {"plugin_token_revoke", {{"id", (*token)["id"]}, {"actingPhotographerId", nullptr}}},
      {"camera_access", Json::object()},
      {"camera_models", Json::object()},
      {"camera_session_create", {{"eventId", event_id}, {"modelKey", nullptr}, {"protocolPref", "ftps"}, {"targetAlbumId", nullptr}}},
      {"camera_session_status", {{"eventId", event_id}, {"sessionId", (*session)["session_id"]}}},
      {"camera_session_revoke", {{"eventId", event_id}, {"sessionId", (*session)["session_id"]}}},
      {"camera_root_cert_save", {{"destDir", scratch.str()}}},
      {"download_url_to", {{"url", link}, {"destDir", scratch.str()}, {"filename", "gallery.zip"}}},
      {"download_selected", {{"eventId", event_id}, {"destDir", scratch.str()}, {"items", {item}}}},
      {"download_raw_selected", {{"eventId", event_id}, {"destDir", scratch.str()}, {"mediaIds", {raw}}}},
      {"raw_original_url", {{"eventId", event_id}, {"mediaId", raw}}},
      {"download_quota", {{"eventId", event_id}}},
      {"storage_usage", Json::object()},
      {"event_engagement", {{"eventId", event_id}, {"top", 12}}},
      {"download_activity",
       {{"eventId", event_id}, {"anonymize", false}, {"sort", "count"}, {"includeStaff", true}, {"limit", 100}, {"offset", 0}}},
      {"export_zip_start", {{"eventId", event_id}, {"mediaIds", Json::array()}, {"size", "original"}}},
      {"export_zip_status", {{"eventId", event_id}, {"jobId", (*job)["job_id"]}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    // A failed command is noted and the loop goes on, so one run shows every command that refuses
    // its arguments.
    auto got = call(name, args);
    EXPECT_TRUE(got) << got.error();
  }
}

TEST_F(AccountTest, PublicSettingsAreReadStrictlyAndCompleted) {
  // The tail shared by answers in which no flag is on. The comparison is on text, so the flags
  // must come out in this fixed order, whatever order the service sent them in.
  const std::string all_false =
      R"("gallery_zip_export_enabled":false,"browse_by_person_enabled":false,"plugin_tokens_enabled":false,)"
      R"("ai_cull_enabled":false,"cloud_sync_enabled":false,"team_chat_enabled":false})";
  const std::string undecodable = "error: network error: error decoding response body";
  // Missing fields get defaults: null for the URL, 0.5 for a focal point, false for a flag. Null
  // is accepted for the URL and the focal points but not for a flag. A blank URL becomes null,
  // while " /c.jpg " keeps its spaces. Focal points are not clamped, so 2.5 and -1 pass, and whole
  // numbers come out as 0.0 or -1.0. Unknown keys are dropped. A wrong type, a repeated key, an
  // empty body or an array fails the whole read.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", R"({"default_event_cover_url":null,"default_event_cover_focal_x":0.5,"default_event_cover_focal_y":0.5,)" +
                 all_false},
      {R"({"default_event_cover_url":"   ","default_event_cover_focal_x":0,"default_event_cover_focal_y":null,"extra":[1]})",
       R"({"default_event_cover_url":null,"default_event_cover_focal_x":0.0,"default_event_cover_focal_y":0.5,)" +
           all_false},
      {R"({"default_event_cover_url":" /c.jpg ","default_event_cover_focal_x":2.5,"default_event_cover_focal_y":-1,)"
       R"("team_chat_enabled":true,"gallery_zip_export_enabled":true})",
       R"({"default_event_cover_url":" /c.jpg ","default_event_cover_focal_x":2.5,"default_event_cover_focal_y":-1.0,)"
       R"("gallery_zip_export_enabled":true,"browse_by_person_enabled":false,"plugin_tokens_enabled":false,)"
       R"("ai_cull_enabled":false,"cloud_sync_enabled":false,"team_chat_enabled":true})"},
      {R"({"ai_cull_enabled":null})", undecodable},
      {R"({"default_event_cover_focal_x":"0.5"})", undecodable},
      {R"({"team_chat_enabled":true,"team_chat_enabled":false})", undecodable},
      {"", undecodable},
      {"[]", undecodable},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    answer("GET", "/system/settings", standin::Response{200, body, "application/json", {}});
    EXPECT_EQ(text_of(call("system_settings", Json::object())), expected);
  }
  // Every refusal is a backend failure here, 403 included.
  answer("GET", "/system/settings", standin::Response::text(403, "staff only"));
  // The body follows the status unchanged, without the "forbidden" wording that other reads use
  // for this status.
  EXPECT_EQ(error_of("system_settings", Json::object()), "backend 403: staff only");
}

TEST_F(AccountTest, ManagedPagesWithoutAnyAreAnEmptyList) {
  // 403 and 404 both mean that there are no pages to manage and become an empty list, while a 500
  // stays an error. A blank body gives null, not an empty list, and a filled answer passes through
  // as it is.
  const std::pair<standin::Response, std::string> cases[] = {
      {standin::Response::text(403, "no"), R"({"items":[]})"},
      {standin::Response::text(404, "none"), R"({"items":[]})"},
      {standin::Response::text(500, "boom"), "error: backend 500: boom"},
      {standin::Response::text(200, " \n"), "null"},
      {standin::Response{200, R"({"items":[{"photographer_id":"7"}]})", "application/json", {}},
       R"({"items":[{"photographer_id":"7"}]})"},
  };
  for (const auto& [response, expected] : cases) {
    SCOPED_TRACE(expected);
    answer("GET", "/me/managed-pages", response);
    EXPECT_EQ(text_of(call("managed_pages", Json::object())), expected);
  }
}

TEST_F(AccountTest, ZipExportStartsAndBecomesReady) {
  // Empty mediaIds ask for the whole gallery and use up the day's allowance. The second request
  // further down is refused although it asks for another size, so the limit does not depend on the
  // size.
  auto started = call("export_zip_start", {{"eventId", event_id}, {"mediaIds", Json::array()}, {"size", "original"}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["status"], "processing");
  Json status = Json::object();
  // `status` starts as an empty object, so its status reads as "" and the loop runs at least once.
  // Three polls are the limit, so an export that never becomes ready fails the check below instead
  // of hanging the test.
  for (int poll = 0; poll < 3 && status.value("status", "") != "ready"; ++poll) {
    auto read = call("export_zip_status", {{"eventId", event_id}, {"jobId", (*started)["job_id"]}});
    ASSERT_TRUE(read) << read.error();
    status = Json::parse(read->dump());
  }
  ASSERT_EQ(status["status"], "ready");
  auto saved = call("download_url_to", {{"url", status["download_url"]}, {"destDir", scratch.str()}, {"filename", "g.zip"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["bytes"], 4096);

  // The whole gallery once a day: the refusal carries the service's Retry-After.
  EXPECT_EQ(error_of("export_zip_start", {{"eventId", event_id}, {"mediaIds", Json::array()}, {"size", "web"}}),
            R"(backend 429: {"detail":{"code":"export_rate_limited","message":"a whole gallery once a day",)"
            R"("retry_after_seconds":86400}})");
}

TEST_F(AccountTest, ZipExportAnswers) {
  // Routes are patterns matched against the path, so this one fits whatever id the fixture's event
  // has.
  const std::string start = "/events/[^/]+/gallery/export-zip";
  // A refusal keeps its body, an accepted start with a blank body is null, and a body that is not
  // JSON is an error even with status 200.
  const std::pair<standin::Response, std::string> cases[] = {
      {standin::Response::text(403, R"({"detail":{"code":"export_disabled"}})"),
       R"(error: backend 403: {"detail":{"code":"export_disabled"}})"},
      {standin::Response::text(202, "  "), "null"},
      {standin::Response{200, "<html>", "text/html", {}}, "error: serialization error: "},
  };
  for (const auto& [response, expected] : cases) {
    SCOPED_TRACE(expected);
    answer("POST", start, response);
    std::string got = text_of(call("export_zip_start", {{"eventId", event_id}, {"mediaIds", {1}}, {"size", "web"}}));
    // Only the start is compared, because the parser's own words follow "serialization error: ".
    EXPECT_TRUE(got.starts_with(expected)) << got;
  }
  // The status read tells a refusal apart, as every pass-through read does.
  answer("GET", start + "/-?[0-9]+", standin::Response::text(403, "not yours"));
  // The same status reads "backend 403" when starting an export and "forbidden" here. The job id
  // -4 is sent as given: a negative number is not refused beforehand.
  EXPECT_EQ(error_of("export_zip_status", {{"eventId", event_id}, {"jobId", -4}}), "forbidden: not yours");
}

// A camera session's password and a new plugin token reach the interface
// and no log line at any level.
TEST_F(AccountTest, SecretsReachNoLogLine) {
  // Capturing begins before the first call, so the lines written while the secrets are created are
  // searched as well.
  testkit::LogCapture capture;

  auto session = call("camera_session_create", {{"eventId", event_id}});
  auto token = call("plugin_token_create", {{"label", "Laptop"}});
  // A failure logs its text: a refusal must not carry them either.
  (void)error_of("camera_session_status", {{"eventId", event_id}, {"sessionId", "gone"}});
  // Taken after the failing status read, so the text holds the error's log lines too.
  const std::string logged = capture.finish();

  ASSERT_TRUE(session && token);
  const std::string password = (*session)["password"], secret = (*token)["token"];
  // Both must hold some text, or the searches below would prove nothing.
  EXPECT_FALSE(password.empty() || secret.empty());
  EXPECT_EQ(logged.find(password), std::string::npos);
  EXPECT_EQ(logged.find(secret), std::string::npos);
}

// The acting id goes, trimmed, with the first send and with the resend after a refresh.
TEST_F(AccountTest, PluginTokensActForTheStudioOnEverySend) {
  // One argument object serves all three commands, so each has to ignore the keys it does not use.
  for (const char* name : {"plugin_tokens_list", "plugin_token_create", "plugin_token_revoke"}) {
    SCOPED_TRACE(name);
    // The server now rejects the client's current token, so the first send fails, the client
    // refreshes and sends again. The refresh brings a new token, which is why each round revokes
    // afresh.
    server.state<standin::AuthState>().revoke_access(*client->access_token());
    server.clear_requests();
    (void)call(name, {{"label", "x"}, {"id", 1}, {"actingPhotographerId", " 77 "}});
    auto seen = server.requests();
    std::vector<standin::Request> sends;
    for (const auto& r : seen) {
      // The refresh appears among the requests too, so only sends to the token endpoint are kept.
      if (r.path.starts_with("/photographer/plugin-tokens")) sends.push_back(r);
    }
    // One refused send and one resend. Without the revocation there would be a single send, and
    // the resend's header would go unchecked.
    ASSERT_EQ(sends.size(), 2u);
    for (const auto& r : sends) EXPECT_EQ(r.header("X-Acting-Photographer-Id"), "77");
  }
}

}  // namespace
}  // namespace fennick::data
