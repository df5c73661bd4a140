// Import into the queue through the command: what is counted, what is queued,
// and the events the interface gets.
#include "ingest_fixture.hpp"

namespace fennick::ingest::testing {
namespace {

using Import = IngestFixture;

TEST_F(Import, SixtyPhotosAndTenTextFiles) {
  fs::path folder = dir.path() / "shoot";
  for (int i = 0; i < 60; ++i) write_file(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::string(i + 1, 'x'));
  for (int i = 0; i < 10; ++i) write_file(folder / ("note" + std::to_string(i) + ".txt"));

  Json result = ok("import_paths", {{"paths", {folder.string()}}, {"eventId", event_id}, {"eventName", "Wedding"},
                                    {"albumId", nullptr}});
  EXPECT_EQ(result["queued"], 60);
  EXPECT_EQ(result["batch_id"].get<std::string>().size(), 36u);

  auto events = handle->taken();
  ASSERT_EQ(events.size(), 4u);
  for (int i : {0, 1, 2}) EXPECT_EQ(events[i].name, "import://progress");
  EXPECT_EQ(events[0].payload["scanned"], 25);
  EXPECT_EQ(events[0].payload["queued"], 24);
  EXPECT_TRUE(events[0].payload["current"].get<std::string>().ends_with(".jpg"));
  EXPECT_EQ(events[1].payload["scanned"], 50);
  EXPECT_EQ(events[1].payload["queued"], 49);
  EXPECT_EQ(events[2].payload, (Json{{"scanned", 60}, {"queued", 60}, {"current", ""}}));
  EXPECT_EQ(events[3].name, "import://done");
  EXPECT_EQ(events[3].payload, (Json{{"scanned", 60}, {"queued", 60}}));

  auto jobs = state->catalog->list_jobs();
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 60u);
  // The same files again for the same event and album: nothing new.
  Json again = ok("import_paths", {{"paths", {folder.string()}}, {"eventId", event_id}, {"eventName", "Wedding"}});
  EXPECT_EQ(again["queued"], 0);
  EXPECT_NE(again["batch_id"], result["batch_id"]);
  // Another album of the event is another destination.
  Json album = ok("import_paths",
                  {{"paths", {folder.string()}}, {"eventId", event_id}, {"eventName", "Wedding"}, {"albumId", 7}});
  EXPECT_EQ(album["queued"], 60);
}

TEST_F(Import, GivenFilesAreCountedWhateverTheirKind) {
  std::string text = write_file(dir.path() / "notes.txt");
  std::string photo = write_file(dir.path() / "a.JPG", "abc");
  Json result = ok("import_paths", {{"paths", {text, photo, (dir.path() / "gone.jpg").string()}},
                                    {"eventId", ""}, {"eventName", ""}});
  EXPECT_EQ(result["queued"], 1);
  auto events = handle->taken();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, (Json{{"scanned", 2}, {"queued", 1}}));
  auto jobs = state->catalog->list_jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].abs_path, photo);
  EXPECT_EQ((*jobs)[0].ext, "jpg");
  EXPECT_EQ((*jobs)[0].size_bytes, 3u);
}

TEST_F(Import, AFileGoneBeforeItIsMeasuredFailsAloneAndEmptyRunsStillEnd) {
  auto missing = ingest_file(*state->catalog, (dir.path() / "gone.jpg").string(), {"e", "E", {}}, "b");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().to_string().starts_with("io error: ")) << missing.error().to_string();
  auto not_media = ingest_file(*state->catalog, (dir.path() / "gone.txt").string(), {"e", "E", {}}, "b");
  ASSERT_TRUE(not_media);
  EXPECT_FALSE(*not_media);

  Json empty = ok("import_paths", {{"paths", Json::array()}, {"eventId", event_id}, {"eventName", "W"}});
  EXPECT_EQ(empty["queued"], 0);
  EXPECT_EQ(handle->taken().size(), 2u);
  EXPECT_NE(error_of("import_paths", {{"paths", "x"}, {"eventId", "e"}, {"eventName", "W"}}).find("paths"),
            std::string::npos);
}

}  // namespace
}  // namespace fennick::ingest::testing
