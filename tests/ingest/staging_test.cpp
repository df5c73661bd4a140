// The staging commands: argument decoding (object or five-element array, a
// size that must be a whole unsigned number), the media-only fence, and the
// list that drops files which are gone.
#include "ingest_fixture.hpp"
#include "platform/text/encoding.hpp"
#include "standin/upload_routes.hpp"
#include "upload/engine.hpp"

namespace fennick::ingest::testing {
namespace {

using Staging = IngestFixture;

Json staged(const std::string& path, Json size = 10) {
  return {{"path", path}, {"name", fs::path(path).filename().string()}, {"ext", "jpg"},
          {"size_bytes", size}, {"media_type", "photo"}, {"extra", true}};
}

TEST_F(Staging, FilesAsObjectsOrArraysAndBadSizesStoreNothing) {
  std::string a = write_file(dir.path() / "a.jpg");
  std::string b = write_file(dir.path() / "b.jpg");
  ok("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {staged(a), Json{b, "b.jpg", "jpg", 5, "photo"}}},
                    {"albumId", 3}, {"albumName", "Day"}});
  Json list = ok("staged_list", {{"eventId", "e1"}});
  ASSERT_EQ(list["files"].size(), 2u);
  EXPECT_EQ(list["files"][1], (Json{{"path", b}, {"name", "b.jpg"}, {"ext", "jpg"}, {"size_bytes", 5},
                                    {"media_type", "photo"}, {"is_duplicate", false}, {"album_id", 3},
                                    {"album_name", "Day"}}));
  EXPECT_EQ(list["album_id"], 3);

  std::string c = write_file(dir.path() / "c.jpg");
  struct Case {
    Json element;
    std::string says;
  };
  const std::vector<Case> cases = {
      {staged(c, 1.5), "floating point"},
      {staged(c, -1), "-1"},
      {staged(c, Json::parse("1e3")), "floating point"},
      {Json{c, "c.jpg", "jpg", 5}, "invalid length 4"},
      {Json{c, "c.jpg", "jpg", 5, "photo", 1}, "invalid length 6"},
      {Json("c.jpg"), "struct StagedFile"},
      {Json{{"path", c}, {"name", 5}, {"ext", "jpg"}, {"size_bytes", 1}, {"media_type", "photo"}}, "name"},
      {Json{{"path", c}, {"name", "c"}, {"ext", "jpg"}, {"media_type", "photo"}}, "size_bytes"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.element.dump());
    std::string error = error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"},
                                                {"files", {staged(c), bad.element}}});
    EXPECT_TRUE(error.starts_with("invalid args `files` for command `staged_add`")) << error;
    EXPECT_NE(error.find(bad.says), std::string::npos) << error;
  }
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"].size(), 2u);
}

TEST_F(Staging, OnlyMediaEntersTheList) {
  std::string key = write_file(dir.path() / ".ssh" / "id_rsa", "secret");
  std::string error = error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"},
                                              {"files", {Json{key, "id_rsa", "jpg", 6, "photo"}}}});
  EXPECT_EQ(error, "not a photo, video or raw file: " + key);
  EXPECT_FALSE(state->catalog->is_servable_path(key));
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"].size(), 0u);
}

TEST_F(Staging, ListDropsFilesThatAreGone) {
  std::string a = write_file(dir.path() / "a.jpg");
  std::string b = write_file(dir.path() / "b.jpg");
  ok("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {staged(a), staged(b)}}});
  ok("staged_mark_duplicates", {{"eventId", "e1"}, {"dupPaths", {a, "/not/staged.jpg"}}});
  fs::remove(b);
  Json list = ok("staged_list", {{"eventId", "e1"}});
  ASSERT_EQ(list["files"].size(), 1u);
  EXPECT_EQ(list["files"][0]["is_duplicate"], true);
  EXPECT_EQ(list["dropped"], 1);
  EXPECT_FALSE(list.contains("album_id"));
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["dropped"], 0);

  ok("staged_set_album", {{"eventId", "e1"}, {"albumId", 9}, {"albumName", nullptr}});
  list = ok("staged_list", {{"eventId", "e1"}});
  EXPECT_EQ(list["album_id"], 9);
  EXPECT_FALSE(list.contains("album_name"));
  ok("staged_clear", {{"eventId", "e1"}, {"onlyPaths", Json::array()}});
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"].size(), 1u);
  ok("staged_remove", {{"eventId", "e1"}, {"absPath", "/nothing.jpg"}});
  ok("staged_clear", {{"eventId", "e1"}, {"onlyPaths", nullptr}});
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}}), (Json{{"files", Json::array()}, {"dropped", 0}}));
}

TEST_F(Staging, ANameThatIsNotUtf8StagedFromThePageUploadsItsOwnFile) {
  // The page can only show such a name: it stages what the scan gave it and
  // hands the path's bytes back, never the shown text, to the import.
  const std::string odd = write_file(dir.path() / "card" / "IMG_\xff.jpg", "the odd one's bytes");
  const std::string bytes_text = text::base64_encode(odd, text::Base64Alphabet::Standard);
  Json found = ok("stage_paths", {{"paths", {(dir.path() / "card").string()}}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["path"], (dir.path() / "card" / "IMG_\uFFFD.jpg").string());
  EXPECT_EQ(found[0]["path_bytes"], bytes_text);

  ok("staged_add", {{"eventId", event_id}, {"eventName", "Wedding"}, {"files", found}, {"albumId", nullptr},
                    {"albumName", nullptr}});
  Json list = ok("staged_list", {{"eventId", event_id}});
  EXPECT_EQ(list["dropped"], 0);
  ASSERT_EQ(list["files"].size(), 1u);
  EXPECT_EQ(list["files"][0]["path_bytes"], bytes_text);

  Json imported = ok("import_paths", {{"paths", Json::array()}, {"eventId", event_id}, {"eventName", "Wedding"},
                                      {"albumId", nullptr}, {"pathBytes", {list["files"][0]["path_bytes"]}}});
  ASSERT_EQ(imported["queued"], 1);
  auto claimed = state->catalog->claim_next_job();
  ASSERT_TRUE(claimed && *claimed);
  upload::run_upload_job(upload::Engine{state->catalog, state->api, state->uploads, emitter}, std::move(**claimed),
                         *state->uploads->slots().try_acquire());
  EXPECT_EQ(state->catalog->list_jobs()->at(0).state, "done") << state->catalog->list_jobs()->at(0).error.value_or("");
  auto& storage = server.state<standin::UploadState>();
  std::int64_t media_id = 0;
  {
    std::lock_guard lock(storage.mutex);
    ASSERT_EQ(storage.media.size(), 1u);
    media_id = storage.media.begin()->first;
  }
  EXPECT_EQ(storage.object_bytes(media_id), "the odd one's bytes");
}

TEST_F(Staging, PathBytesThatAreNotBase64OrNameAnotherFileAreRefused) {
  const std::string a = write_file(dir.path() / "a.jpg");
  Json element = staged(a);
  element["path_bytes"] = "not base64!";
  EXPECT_NE(error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {element}}, {"albumId", nullptr},
                                    {"albumName", nullptr}}),
            "");
  element["path_bytes"] = text::base64_encode("/home/me/.ssh/id_ed25519", text::Base64Alphabet::Standard);
  EXPECT_NE(error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {element}}, {"albumId", nullptr},
                                    {"albumName", nullptr}}),
            "");
  EXPECT_NE(error_of("import_paths", {{"paths", Json::array()}, {"eventId", "e1"}, {"eventName", "E"},
                                      {"albumId", nullptr}, {"pathBytes", {"***"}}}),
            "");
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"], Json::array());
}

}  // namespace
}  // namespace fennick::ingest::testing
