// Import into the queue through the command: what is counted, what is queued,
// and the events the interface gets, the queue view's included.
#include "ingest_fixture.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::ingest::testing {
namespace {

// Time stands still, so the upload progress throttle admits exactly one
// unforced event per run whatever the machine's speed.
class Import : public IngestFixture {
 protected:
  Import() { upload_options.clock = std::make_shared<runtime::ManualSteadyClock>(); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : emitter->events()) out.push_back(e.name);
    return out;
  }
  // The number of jobs each "upload://progress" counted, in order.
  std::vector<std::size_t> queue_sizes() const {
    std::vector<std::size_t> out;
    for (const auto& p : emitter->payloads("upload://progress")) out.push_back(p["totals"]["total"]);
    return out;
  }
  Json import_all(const std::vector<std::string>& paths, Json album = nullptr) {
    return ok("import_paths", {{"paths", paths}, {"eventId", event_id}, {"eventName", "Wedding"}, {"albumId", album}});
  }
};

TEST_F(Import, SixtyPhotosAndTenTextFiles) {
  fs::path folder = dir.path() / "shoot";
  for (int i = 0; i < 60; ++i) write_file(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::string(i + 1, 'x'));
  for (int i = 0; i < 10; ++i) write_file(folder / ("note" + std::to_string(i) + ".txt"));

  Json result = import_all({folder.string()});
  EXPECT_EQ(result["queued"], 60);
  EXPECT_EQ(result["batch_id"].get<std::string>().size(), 36u);

  // The queue view hears of the 4th job at once (later unforced requests fall
  // inside the throttle), then of all 60 at the run's end and the command's.
  const std::string up = "upload://progress", progress = "import://progress", done = "import://done";
  EXPECT_EQ(names(), (std::vector<std::string>{up, progress, progress, progress, done, up, up}));
  EXPECT_EQ(queue_sizes(), (std::vector<std::size_t>{4, 60, 60}));

  auto imports = emitter->payloads(progress);
  EXPECT_EQ(imports[0]["scanned"], 25);
  EXPECT_EQ(imports[0]["queued"], 24);
  EXPECT_TRUE(imports[0]["current"].get<std::string>().ends_with(".jpg"));
  EXPECT_EQ(imports[1]["scanned"], 50);
  EXPECT_EQ(imports[1]["queued"], 49);
  // Keys in the interface's order on the wire, not sorted.
  auto events = emitter->events();
  EXPECT_EQ(events[3].wire, R"({"scanned":60,"queued":60,"current":""})");
  EXPECT_EQ(events[4].wire, R"({"scanned":60,"queued":60,"not_queued":0,"first_error":null})");
  EXPECT_EQ(testkit::keys_of(nlohmann::ordered_json::parse(events[1].wire)),
            (std::vector<std::string>{"scanned", "queued", "current"}));

  auto jobs = state->catalog->list_jobs();
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 60u);
  // The same files again for the same event and album: nothing new.
  Json again = import_all({folder.string()});
  EXPECT_EQ(again["queued"], 0);
  EXPECT_NE(again["batch_id"], result["batch_id"]);
  // Another album of the event is another destination.
  EXPECT_EQ(import_all({folder.string()}, 7)["queued"], 60);
}

TEST_F(Import, EveryFourthJobAsksForTheQueueUnforced) {
  // With no throttle every request shows: jobs 1 to 3 only wake the dispatcher.
  upload_options.progress_interval = std::chrono::milliseconds(0);
  state->uploads = std::make_shared<upload::UploadManager>(upload_options);
  fs::path folder = dir.path() / "ten";
  for (int i = 0; i < 10; ++i) write_file(folder / ("IMG_" + std::to_string(i) + ".jpg"));
  EXPECT_EQ(import_all({folder.string()})["queued"], 10);
  EXPECT_EQ(queue_sizes(), (std::vector<std::size_t>{4, 8, 10, 10}));
  // The jobs are what the queue shows: pending, in the event.
  auto last = emitter->payloads("upload://progress").back();
  EXPECT_EQ(last["totals"]["queued"], 10);
  EXPECT_EQ(last["events"][0]["event_id"], event_id);
  EXPECT_EQ(last["events"][0]["total"], 10);
}

TEST_F(Import, GivenFilesAreCountedWhateverTheirKind) {
  std::string text = write_file(dir.path() / "notes.txt");
  std::string photo = write_file(dir.path() / "a.JPG", "abc");
  Json result = ok("import_paths", {{"paths", {text, photo, (dir.path() / "gone.jpg").string()}},
                                    {"eventId", ""}, {"eventName", ""}});
  EXPECT_EQ(result["queued"], 1);
  auto done = emitter->payloads("import://done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Json{{"scanned", 2}, {"queued", 1}, {"not_queued", 0}, {"first_error", nullptr}}));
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
  // Both final events, and the queue forced twice: at the run's end and the command's.
  EXPECT_EQ(names(), (std::vector<std::string>{"import://progress", "import://done", "upload://progress",
                                               "upload://progress"}));
  EXPECT_NE(error_of("import_paths", {{"paths", "x"}, {"eventId", "e"}, {"eventName", "W"}}).find("paths"),
            std::string::npos);
}

TEST_F(Import, FilesTheCatalogCouldNotRecordAreCountedWithTheFirstReason) {
  fs::path folder = dir.path() / "card";
  for (int i = 0; i < 300; ++i) write_file(folder / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
  // The catalog's file may grow no more: a full disk, as SQLite meets it.
  ASSERT_TRUE(state->catalog->execute_for_tests("PRAGMA max_page_count = 1;"));

  Json result = import_all({folder.string()});
  const std::uint32_t queued = result["queued"], not_queued = result["not_queued"];
  EXPECT_GT(not_queued, 0u);
  EXPECT_EQ(queued + not_queued, 300u);
  EXPECT_EQ(result["first_error"], "the disk is full");
  auto done = emitter->payloads("import://done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Json{{"scanned", 300}, {"queued", queued}, {"not_queued", not_queued},
                           {"first_error", "the disk is full"}}));
  auto jobs = state->catalog->list_jobs();
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), queued);
}

// The window asks once at start whether the catalog was found unusable and kept aside.
TEST_F(Import, CatalogNoticeSaysWhereAnUnusableCatalogWasKept) {
  EXPECT_EQ(ok("catalog_notice", Json::object()), Json(nullptr));
  state->catalog_notice = lib::CatalogNotice{"/data/catalog.sqlite.unreadable-20260101T000000Z", "not a database"};
  EXPECT_EQ(ok("catalog_notice", Json::object()),
            (Json{{"kept_as", "/data/catalog.sqlite.unreadable-20260101T000000Z"}, {"reason", "not a database"}}));
}

// Commands that look at files on disk run off the UI thread: a slow or hung
// disk must not freeze the window.
TEST(IngestCommands, CommandsThatLookAtFilesDoNotRunOnTheUiThread) {
  for (const lib::Command& c : commands::ingest_commands()) {
    if (c.name == "resolve_local_originals" || c.name == "local_preview" || c.name == "stage_paths") {
      EXPECT_EQ(c.mode, lib::Mode::Async) << c.name;
    }
  }
}

}  // namespace
}  // namespace fennick::ingest::testing
