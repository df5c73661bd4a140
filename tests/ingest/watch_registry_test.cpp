// Folder watches: the overlap rules of the registry, one winner among
// concurrent starts, and real inotify watches that queue each settled file
// once, pick up new subfolders and renames, and stop without waiting.
#include <latch>
#include <memory>
#include <thread>

#include "core/media_kinds.hpp"
#include "support/eventually.hpp"
#include "ingest/watch_registry.hpp"
#include "ingest_fixture.hpp"
#include "media_fixtures.hpp"

namespace fennick::ingest::testing {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F ready, std::chrono::milliseconds limit = 20s) {
  return testkit::eventually(ready, limit, 10ms);
}

WatchTimings fast() {
  WatchTimings t;
  t.debounce = 100ms;
  t.settle_poll = 150ms;
  t.settle_deadline = 600ms;
  t.unchecked_hold = 300ms;
  return t;
}

class Watches : public IngestFixture {
 protected:
  WatchRequest request(const fs::path& folder, std::optional<std::int64_t> album = {}) {
    return WatchRequest{folder.string(), event_id, "Wedding", album, album ? std::optional<std::string>("Day") : std::nullopt};
  }
  WatchServices services() {
    WatchServices s{state->catalog, {}};
    s.signals.wake = [this] { ++wakes; };
    s.signals.publish_progress = [this](bool force) { forced += force ? 1 : 0; };
    return s;
  }
  std::size_t jobs_for(const std::string& path) {
    auto jobs = state->catalog->list_jobs();
    std::size_t n = 0;
    for (const auto& job : *jobs) n += job.abs_path == path ? 1 : 0;
    return n;
  }
  std::optional<std::uint64_t> job_size(const std::string& path) {
    auto jobs = state->catalog->list_jobs();
    for (const auto& job : *jobs) {
      if (job.abs_path == path) return job.size_bytes;
    }
    return std::nullopt;
  }
  // The file as the first watch's listing shows it while it is not whole.
  std::optional<WaitingFile> waiting_of(const std::string& path) {
    const auto watches = registry.list();
    for (const auto& file : watches.at(0).waiting) {
      if (file.path == path) return file;
    }
    return std::nullopt;
  }

  WatchRegistry registry{fast()};
  std::atomic<int> wakes{0};
  std::atomic<int> forced{0};
};

TEST_F(Watches, OverlapTexts) {
  fs::create_directories(dir.path() / "Shoot" / "day1");
  fs::create_directories(dir.path() / "Shoot2");
  fs::create_symlink(dir.path() / "Shoot", dir.path() / "alias");
  auto first = registry.start(request(dir.path() / "Shoot", 5), services());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->canonical, fs::canonical(dir.path() / "Shoot").string());
  EXPECT_EQ(wakes, 1);
  struct Case {
    fs::path path;
    std::string text;  // "" for success
  };
  const std::vector<Case> cases = {
      {dir.path() / "Shoot", std::string(kAlreadyWatched)},
      {dir.path() / "alias", std::string(kAlreadyWatched)},
      {dir.path() / "Shoot" / "day1" / "..", std::string(kAlreadyWatched)},
      {dir.path() / "Shoot" / "day1", std::string(kParentWatched)},
      {dir.path(), std::string(kChildWatched)},
      {dir.path() / "missing", "Can't watch that folder: No such file or directory"},
      {dir.path() / "Shoot2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = registry.start(request(c.path), services());
    EXPECT_EQ(got ? std::string() : got.error(), c.text);
  }
  auto listed = registry.list();
  ASSERT_EQ(listed.size(), 2u);
  Json shoot = Json::parse(watch_info_json(*first).dump());
  EXPECT_EQ(shoot["album_id"], 5);
  EXPECT_EQ(shoot["picked_up"], 0);
  Json plain = Json::parse(watch_info_json(listed[0].canonical == first->canonical ? listed[1] : listed[0]).dump());
  EXPECT_FALSE(plain.contains("album_id"));
  EXPECT_FALSE(plain.contains("album_name"));
  registry.stop("/not/a/key");
  registry.stop(first->canonical);
  EXPECT_EQ(registry.list().size(), 1u);
  registry.stop_all();
  EXPECT_TRUE(registry.list().empty());
  EXPECT_TRUE(registry.wait_stopped(10s));
}

TEST_F(Watches, CommandsStartListAndStopThroughTheApplicationState) {
  state->watches.set_timings(fast());
  fs::create_directories(dir.path() / "card");
  fs::create_directories(dir.path() / "tether");
  std::string card = fs::canonical(dir.path() / "card").string();
  // The answer's keys come in the interface's order; absent album values are left out.
  auto started = call("start_watch", {{"path", (dir.path() / "card").string()},
                                      {"eventId", event_id},
                                      {"eventName", "Wedding"},
                                      {"albumId", nullptr},
                                      {"albumName", nullptr}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->dump(), lib::AnswerJson({{"path", (dir.path() / "card").string()},
                                              {"canonical", card},
                                              {"event_id", event_id},
                                              {"event_name", "Wedding"},
                                              {"picked_up", 0},
                                              {"skipped", 0}})
                                 .dump());
  ok("start_watch", {{"path", (dir.path() / "tether").string()},
                     {"eventId", event_id},
                     {"eventName", "Wedding"},
                     {"albumId", 7},
                     {"albumName", "Day"}});
  EXPECT_EQ(error_of("start_watch", {{"path", card}, {"eventId", event_id}, {"eventName", "W"},
                                     {"albumId", nullptr}, {"albumName", nullptr}}),
            kAlreadyWatched);

  std::string file = write_file(dir.path() / "card" / "IMG_9.jpg", "jpeg");
  ASSERT_TRUE(eventually([&] {
    for (const auto& w : ok("list_watches", Json::object())) {
      if (w["canonical"] == card && w["picked_up"] == 1) return true;
    }
    return false;
  }));
  EXPECT_EQ(jobs_for(file), 1u);
  // The queue view is told at once, forced, with the new job in it.
  ASSERT_TRUE(emitter->await("upload://progress", 1, 20s));
  auto shown = emitter->payloads("upload://progress").back();
  EXPECT_EQ(shown["totals"]["total"], 1);
  ASSERT_EQ(shown["events"].size(), 1u);
  EXPECT_EQ(shown["events"][0]["total"], 1);

  EXPECT_EQ(ok("stop_watch", {{"canonical", "/nowhere"}}), Json(nullptr));
  EXPECT_EQ(ok("stop_watch", {{"canonical", card}}), Json(nullptr));
  EXPECT_EQ(ok("list_watches", Json::object()).size(), 1u);
  EXPECT_EQ(ok("stop_all_watches", Json::object()), Json(nullptr));
  EXPECT_EQ(ok("list_watches", Json::object()), Json::array());
  EXPECT_TRUE(state->watches.wait_stopped(10s));
}

TEST_F(Watches, ConcurrentStartsOnOneFolderHaveOneWinner) {
  fs::create_directories(dir.path() / "card");
  constexpr int kThreads = 8;
  std::latch go(kThreads);
  std::vector<std::string> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      auto got = registry.start(request(dir.path() / "card"), services());
      outcomes[i] = got ? "ok" : got.error();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "ok"), 1);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), std::string(kAlreadyWatched)), kThreads - 1);
}

TEST_F(Watches, SettledFilesAreQueuedOnce) {
  fs::path folder = dir.path() / "tether";
  write_file(folder / "before.jpg");  // already there: not imported
  auto watch = registry.start(request(folder), services());
  ASSERT_TRUE(watch) << watch.error();

  std::string copied = write_file(folder / "IMG_1.jpg", std::string(5000, 'a'));
  write_file(folder / "sidecar.xmp");
  // A new folder whose files are written at once, before its watch can exist.
  std::string nested = write_file(folder / "new" / "deeper" / "IMG_2.CR3", media_fixture("cr3").bytes);
  std::string renamed_from = write_file(folder / "x.tmp", "jpeg");
  fs::rename(renamed_from, folder / "x.jpg");
  std::string renamed = (folder / "x.jpg").string();

  ASSERT_TRUE(eventually([&] { return registry.list()[0].picked_up == 3; })) << registry.list()[0].picked_up;
  EXPECT_EQ(jobs_for(copied), 1u);
  EXPECT_EQ(jobs_for(nested), 1u);
  EXPECT_EQ(jobs_for(renamed), 1u);
  EXPECT_EQ(jobs_for(renamed_from), 0u);
  EXPECT_EQ(jobs_for((folder / "before.jpg").string()), 0u);
  EXPECT_EQ(state->catalog->list_jobs()->size(), 3u);
  EXPECT_GE(forced.load(), 1);
}

TEST_F(Watches, ALinkDroppedIntoTheFolderIsNeverQueued) {
  fs::path folder = dir.path() / "tether";
  fs::create_directories(folder);
  std::string secret = write_file(dir.path() / "home" / ".ssh" / "id_ed25519", "private key");
  auto watch = registry.start(request(folder), services());
  ASSERT_TRUE(watch) << watch.error();

  fs::create_symlink(secret, folder / "IMG_0001.jpg");
  fs::create_symlink(folder / "IMG_0001.jpg", folder / "IMG_0002.jpg");
  // Written after the links, so its batch is handled after theirs.
  std::string after = write_file(folder / "IMG_0003.jpg", "jpeg");

  ASSERT_TRUE(eventually([&] { return jobs_for(after) == 1; }));
  EXPECT_EQ(state->catalog->list_jobs()->size(), 1u);
  EXPECT_EQ(jobs_for((folder / "IMG_0001.jpg").string()), 0u);
  EXPECT_EQ(jobs_for(secret), 0u);
}

TEST_F(Watches, ASubfolderThatCannotBeWatchedIsReported) {
  fs::path folder = dir.path() / "card";
  write_file(folder / "open" / "a.jpg");
  fs::create_directories(folder / "locked");
  for (const auto& p : {dir.path(), folder, folder / "open"}) fs::permissions(p, fs::perms::all);
  fs::permissions(folder / "locked", fs::perms::none);
  // Without permission the watch of "locked" is refused (as root, in a child that became nobody).
  auto lines = unprivileged([&] {
    WatchRegistry mine{fast()};
    auto watch = mine.start(request(folder), WatchServices{state->catalog, {}});
    if (!watch) return std::vector<std::string>{"start failed: " + watch.error()};
    auto listed = watch_info_json(mine.list()[0]);
    return std::vector<std::string>{listed.contains("unwatched_folders") ? listed["unwatched_folders"].dump() : "none"};
  });
  fs::permissions(folder / "locked", fs::perms::all);
  const std::string canonical = fs::canonical(folder).string();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       nlohmann::json::array({{{"path", canonical + "/locked"}, {"reason", "Permission denied"}}})
                           .dump()}));
}

TEST_F(Watches, AFileStillGrowingIsLeftForALaterBatch) {
  fs::path folder = dir.path() / "slow";
  fs::create_directories(folder);
  // The settle looks run on a clock the test moves, one look per write, so
  // the file changes between every two looks for longer than the deadline
  // however slowly the writer runs.
  auto clock = std::make_shared<runtime::ManualSteadyClock>();
  WatchTimings timings = fast();
  timings.debounce = 40ms;
  timings.settle_poll = 400ms;
  timings.settle_deadline = 800ms;
  timings.clock = clock;
  registry.set_timings(timings);
  auto watch = registry.start(request(folder), services());
  ASSERT_TRUE(watch) << watch.error();
  std::string path = (folder / "VID.mp4").string();
  std::size_t written = 0;
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 15; ++i) {
      const auto begun = clock->waits_begun();
      out << std::string(1000, '\x01') << std::flush;  // bytes no format check can judge
      written += 1000;
      if (i > 0) clock->advance(timings.settle_poll);
      // A batch has looked at the file since this write and sleeps before its next look.
      ASSERT_TRUE(clock->await_waits_begun(begun + 1, 20s)) << "write " << i;
      EXPECT_EQ(jobs_for(path), 0u) << "queued while still growing, after write " << i;
    }
  }
  clock->advance(timings.settle_poll);
  ASSERT_TRUE(eventually([&] { return jobs_for(path) == 1; }));
  // Queued once, and only once it held still: with its final size.
  EXPECT_EQ(job_size(path), written);
  // The counter moves just after the job is stored.
  EXPECT_TRUE(eventually([&] { return registry.list()[0].picked_up == 1u; }));
  // Batches still in hand (the last writes named the file again) end as time goes on.
  registry.stop(watch->canonical);
  EXPECT_TRUE(eventually([&] {
    clock->advance(timings.settle_poll);
    return registry.wait_stopped(0ms);
  }));
}

// Watches whose settle looks run on a clock the test moves: each advance is
// one look, and a batch that still waits has gone back to sleep after it.
class WholeFiles : public Watches {
 protected:
  void SetUp() override {
    Watches::SetUp();
    timings = fast();
    timings.debounce = 40ms;
    timings.settle_poll = 400ms;
    timings.settle_deadline = 1h;  // far: only wholeness decides
    timings.unchecked_hold = kWatchUncheckedHold;
    timings.clock = clock;
    registry.set_timings(timings);
    fs::create_directories(folder);
    auto started = registry.start(request(folder), services());
    ASSERT_TRUE(started) << started.error();
    canonical = started->canonical;
  }
  void TearDown() override {
    registry.stop(canonical);
    EXPECT_TRUE(eventually([&] {
      clock->advance(timings.settle_poll);
      return registry.wait_stopped(0ms);
    }));
    Watches::TearDown();
  }
  // One look by a batch that keeps waiting afterwards.
  void look_and_keep_waiting(const std::string& what) {
    const auto begun = clock->waits_begun();
    clock->advance(timings.settle_poll);
    ASSERT_TRUE(clock->await_waits_begun(begun + 1, 20s)) << what;
  }
  void append(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }

  std::shared_ptr<runtime::ManualSteadyClock> clock = std::make_shared<runtime::ManualSteadyClock>();
  WatchTimings timings;
  fs::path folder = dir.path() / "tether";
  std::string canonical;
};

TEST_F(WholeFiles, EachFormatWrittenInAppendsWithPausesIsQueuedOnceWhole) {
  std::size_t kinds = 0;
  for (const auto& f : media_fixtures()) {
    if (!core::is_importable_media(f.ext)) continue;
    SCOPED_TRACE(f.name);
    ++kinds;
    const std::string path = (folder / f.name).string();
    std::size_t written = 0;
    for (int piece = 1; piece <= 4; ++piece) {
      const std::size_t upto = piece == 4 ? f.bytes.size() : f.whole_from * piece / 4;
      append(path, f.bytes.substr(written, upto - written));
      written = upto;
      if (piece == 4) break;
      // The pause: the watch looks at the file as it stands and waits for its next change.
      ASSERT_TRUE(eventually([&] {
        clock->advance(timings.settle_poll);
        auto waiting = waiting_of(path);
        return waiting && waiting->size == written;
      })) << "after piece " << piece;
      // However long the pause lasts.
      clock->advance(20min);
      EXPECT_EQ(jobs_for(path), 0u) << "queued after piece " << piece;
    }
    ASSERT_TRUE(eventually([&] {
      clock->advance(timings.settle_poll);
      return jobs_for(path) == 1;
    }));
    EXPECT_EQ(job_size(path), f.bytes.size());
    EXPECT_TRUE(eventually([&] { return !waiting_of(path); }));
  }
  EXPECT_EQ(state->catalog->list_jobs()->size(), kinds);
  EXPECT_EQ(registry.list().at(0).picked_up, kinds);
}

TEST_F(WholeFiles, AFileHeldOpenByItsWriterIsTakenOnlyAfterTheClose) {
  const std::string path = (folder / "CLIP.mp4").string();
  const std::string movie = media_fixture("mp4").bytes;
  {
    // Whole by its boxes, but its writer is not done with it.
    std::ofstream writer(path, std::ios::binary);
    writer << movie << std::flush;
    ASSERT_TRUE(clock->await_waits_begun(1, 20s));
    // Ten seconds of looks while the writer holds the file open, unchanged.
    for (int look = 0; look < 25; ++look) {
      look_and_keep_waiting("look " + std::to_string(look));
      EXPECT_EQ(jobs_for(path), 0u) << "queued while open, look " << look;
    }
  }
  ASSERT_TRUE(eventually([&] {
    clock->advance(timings.settle_poll);
    return jobs_for(path) == 1;
  }));
  EXPECT_EQ(job_size(path), movie.size());
}

TEST_F(WholeFiles, ATruncatedFileIsNeverTakenAndIsNamedOnceItWaitedTooLong) {
  // A short deadline: no bound on the settle may take a file as it is.
  registry.stop(canonical);
  timings.settle_deadline = 2s;
  registry.set_timings(timings);
  ASSERT_TRUE(registry.start(request(folder), services()));
  std::vector<std::string> paths;
  std::vector<std::string> rests;
  for (const auto& f : media_fixtures()) {
    if (f.ext != "jpg" && f.ext != "cr3") continue;
    paths.push_back((folder / f.name).string());
    append(paths.back(), f.bytes.substr(0, f.whole_from - 50));
    rests.push_back(f.bytes.substr(f.whole_from - 50));
  }
  auto all_waiting = [&] {
    return std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return waiting_of(p).has_value(); });
  };
  ASSERT_TRUE(eventually([&] {
    clock->advance(timings.settle_poll);
    return all_waiting();
  }));
  // Touched (a change with the same bytes) and looked at again past the deadline.
  const auto begun = clock->waits_begun();
  for (const auto& path : paths) fs::last_write_time(path, fs::file_time_type::clock::now());
  ASSERT_TRUE(clock->await_waits_begun(begun + 1, 20s));
  for (int look = 0; look < 8; ++look) clock->advance(timings.settle_poll);
  ASSERT_TRUE(eventually([&] { return clock->waiting() == 0; }));
  EXPECT_EQ(state->catalog->list_jobs()->size(), 0u);
  Json shown = Json::parse(watch_info_json(registry.list().at(0)).dump());
  EXPECT_EQ(shown["waiting"], 2);
  EXPECT_FALSE(shown.contains("not_complete"));

  clock->advance(timings.incomplete_report);
  shown = Json::parse(watch_info_json(registry.list().at(0)).dump());
  EXPECT_EQ(shown["waiting"], 2);
  EXPECT_EQ(shown["not_complete"], Json(paths));
  EXPECT_EQ(state->catalog->list_jobs()->size(), 0u);

  // Its missing end arrives: taken once, whole, and no longer waiting.
  append(paths[0], rests[0]);
  ASSERT_TRUE(eventually([&] {
    clock->advance(timings.settle_poll);
    return jobs_for(paths[0]) == 1;
  }));
  EXPECT_EQ(job_size(paths[0]), std::filesystem::file_size(paths[0]));
  // Batches run one after another: the touched one had ended without taking either.
  EXPECT_EQ(state->catalog->list_jobs()->size(), 1u);
  EXPECT_TRUE(eventually([&] { return !waiting_of(paths[0]); }));
  shown = Json::parse(watch_info_json(registry.list().at(0)).dump());
  EXPECT_EQ(shown["waiting"], 1);
  EXPECT_EQ(shown["not_complete"], Json::array({paths[1]}));
  // Deleted, it is no longer waited for.
  fs::remove(paths[1]);
  EXPECT_TRUE(eventually([&] { return registry.list().at(0).waiting.empty(); }));
  EXPECT_FALSE(watch_info_json(registry.list().at(0)).contains("waiting"));
}

TEST_F(WholeFiles, BytesNoFormatCheckCanJudgeAreTakenOnlyAfterHoldingStillWithNoWriter) {
  const std::string path = (folder / "CLIP.mov").string();
  append(path, media_fixture("png").bytes);  // a picture under a movie's name
  ASSERT_TRUE(clock->await_waits_begun(1, 20s));
  // Four seconds of looks: held still, no writer, yet short of the hold.
  for (int look = 0; look < 10; ++look) {
    look_and_keep_waiting("look " + std::to_string(look));
    EXPECT_EQ(jobs_for(path), 0u) << "queued before the hold, look " << look;
  }
  ASSERT_TRUE(eventually([&] {
    clock->advance(timings.settle_poll);
    return jobs_for(path) == 1;
  }));
}

TEST_F(Watches, StopReturnsWhileABatchSleeps) {
  auto clock = std::make_shared<runtime::ManualSteadyClock>();
  WatchTimings timings = fast();
  timings.clock = clock;
  registry.set_timings(timings);
  fs::path folder = dir.path() / "busy";
  fs::create_directories(folder);
  auto watch = registry.start(request(folder), services());
  ASSERT_TRUE(watch);
  std::string file = write_file(folder / "a.png", media_fixture("png").bytes);
  ASSERT_TRUE(clock->await_waiting(1, 20s));  // the batch sleeps, waiting for the file to settle
  registry.stop(watch->canonical);           // must not wait for it
  EXPECT_TRUE(registry.list().empty());
  EXPECT_FALSE(registry.wait_stopped(0ms));
  clock->advance(timings.settle_poll);
  EXPECT_TRUE(registry.wait_stopped(20s));
  // The batch in hand ran to its end.
  EXPECT_EQ(jobs_for(file), 1u);
}

}  // namespace
}  // namespace fennick::ingest::testing

namespace fennick::ingest::testing {
namespace {

// A watched file whose job exists already: the job follows the file's
// content, and a file whose upload finished goes again only for new bytes.
class WatchedAgain : public Watches {
 protected:
  void SetUp() override {
    Watches::SetUp();
    fs::create_directories(folder);
    auto started = registry.start(request(folder), services());
    ASSERT_TRUE(started) << started.error();
    path = write_file(folder / "IMG_0001.png", std::string(100'000, 'a'));
    ASSERT_TRUE(eventually([&] { return counts() == std::pair<std::uint64_t, std::uint64_t>{1, 0}; }));
    job_id = state->catalog->list_jobs()->at(0).id;
  }
  std::pair<std::uint64_t, std::uint64_t> counts() {
    auto info = registry.list().at(0);
    return {info.picked_up, info.skipped};
  }
  // Writes the file over in place: a new modification time, whatever the bytes.
  void rewrite(std::string_view bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  void finish_job() { ASSERT_TRUE(state->catalog->set_job_state(job_id, catalog::kDone, 100, std::nullopt)); }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    auto jobs = state->catalog->list_jobs();
    for (const auto& job : *jobs) out.push_back(job.state);
    return out;
  }

  fs::path folder = dir.path() / "tether";
  std::string path;
  std::string job_id;
};

TEST_F(WatchedAgain, AFileRewrittenWithTheSameBytesAfterItsUploadIsNotSentAgain) {
  finish_job();
  rewrite(std::string(100'000, 'a'));
  ASSERT_TRUE(eventually([&] { return counts().second >= 1; })) << counts().first;
  EXPECT_EQ(counts().first, 1u);
  EXPECT_EQ(states(), std::vector<std::string>{"done"});
}

TEST_F(WatchedAgain, AFileRewrittenWithNewBytesAfterItsUploadIsQueuedOnceMore) {
  finish_job();
  // Same length, other bytes at its start: only the content tells.
  std::string changed = std::string(100'000, 'a');
  changed[10] = 'b';
  rewrite(changed);
  ASSERT_TRUE(eventually([&] { return counts().first == 2; }));
  EXPECT_EQ(states(), (std::vector<std::string>{"done", "pending"}));
  // Once that upload is done too, the same bytes seen again send nothing.
  job_id = state->catalog->list_jobs()->at(1).id;
  finish_job();
  rewrite(changed);
  ASSERT_TRUE(eventually([&] { return counts().second >= 1; })) << counts().first;
  EXPECT_EQ(counts().first, 2u);
  EXPECT_EQ(states(), (std::vector<std::string>{"done", "done"}));
}

TEST_F(WatchedAgain, AFileThatGrowsWhileItsJobWaitsUpdatesThatJob) {
  // An earlier attempt stored the old bytes; only their completion was left.
  ASSERT_TRUE(state->catalog->set_job_media(job_id, 42, 85));
  ASSERT_TRUE(state->catalog->mark_bytes_uploaded(job_id));
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(50'000, 'c');
  ASSERT_TRUE(eventually([&] { return counts().second >= 1; })) << counts().first;
  EXPECT_EQ(counts().first, 1u);
  auto jobs = state->catalog->list_jobs();
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ(jobs->at(0).id, job_id);
  EXPECT_EQ(jobs->at(0).size_bytes, 150'000u);
  // The next attempt sends the new bytes instead of completing the old ones.
  auto claimed = state->catalog->claim_next_job();
  ASSERT_TRUE(claimed && *claimed);
  EXPECT_EQ((*claimed)->size_bytes, 150'000);
  EXPECT_FALSE((*claimed)->s3_uploaded);
  EXPECT_EQ((*claimed)->media_id, std::nullopt);
}

}  // namespace
}  // namespace fennick::ingest::testing
