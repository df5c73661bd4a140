// A watched file written again while its upload runs: the transfer in hand
// is not completed, the job sends the new bytes instead, and a file written
// again after the last check is queued once more with its new bytes. A
// watched file replaced before its job starts waits for the watch's record
// of the new file and is then sent; outside a watch it fails.
#include <gmock/gmock.h>

#include <thread>

#include "ingest/watch_registry.hpp"
#include "ingest_fixture.hpp"
#include "media_fixtures.hpp"
#include "support/eventually.hpp"
#include "standin/upload_routes.hpp"
#include "upload/engine.hpp"
#include "upload/job.hpp"

namespace fennick::ingest::testing {
namespace {

using namespace std::chrono_literals;

class WatchedUpload : public IngestFixture {
 protected:
  // Written as tethering tools write: a new file renamed into place, so a
  // transfer reading the old one reads it to its end.
  void record(std::string_view bytes, catalog::WatchedOutcome expected) {
    replace(bytes);
    record_now(expected);
  }
  void replace(std::string_view bytes) {
    write_file(path + ".part", bytes);
    fs::rename(path + ".part", path);
  }
  // What the watch does once the file at `path` has settled.
  void record_now(catalog::WatchedOutcome expected) {
    auto recorded = ingest_watched_file(*state->catalog, path, {event_id, "Wedding", std::nullopt}, "watch-1");
    ASSERT_TRUE(recorded && *recorded) << (recorded ? "not importable" : recorded.error().to_string());
    EXPECT_EQ(**recorded, expected);
  }
  upload::Engine engine() {
    return upload::Engine{state->catalog, state->api, state->uploads, emitter,
                          [this](const std::string& file) { return state->watches.covers(file); }};
  }
  // A watch of the folder that never records on its own: the test records as it would, when it chooses.
  void watch_folder() {
    state->watches.set_timings({.debounce = std::chrono::hours(1)});
    auto started = state->watches.start({(dir.path() / "tether").string(), event_id, "Wedding", std::nullopt, std::nullopt},
                                        WatchServices{state->catalog, {}});
    ASSERT_TRUE(started) << started.error();
  }
  // The first photo's upload-url answered 503; while its job waits to retry,
  // another photo is renamed over it and the retry is claimed before the
  // watch has recorded that one.
  void replace_while_waiting_to_retry() {
    record("first photo", catalog::WatchedOutcome::Queued);
    server.fault("POST", "/events/[^/]+/media/upload-url", {.status = 503, .body = "{}", .times = 1});
    run_next();
    ASSERT_EQ(states(), std::vector<std::string>{"pending"});
    replace("second photo");
    run_next();
  }
  // Claims the one due job (its retry made due at once) and runs it.
  void run_next() {
    ASSERT_TRUE(state->catalog->execute_for_tests("UPDATE upload_jobs SET next_attempt_at = NULL"));
    auto claimed = state->catalog->claim_next_job();
    ASSERT_TRUE(claimed && *claimed);
    upload::run_upload_job(engine(), std::move(**claimed), *state->uploads->slots().try_acquire());
  }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    auto jobs = state->catalog->list_jobs();
    for (const auto& job : *jobs) out.push_back(job.state);
    return out;
  }
  std::int64_t retry_count() {
    auto db = catalog::sql::Database::open(dir.path() / "catalog.sqlite");
    EXPECT_TRUE(db);
    auto count = db->query_first("SELECT retry_count FROM upload_jobs",
                                 [](const catalog::sql::Statement& row) { return row.int64(0); });
    return count && *count ? **count : -1;
  }
  // The bytes of every media the service completed.
  std::vector<std::string> completed() {
    auto& storage = server.state<standin::UploadState>();
    std::vector<std::int64_t> ids;
    {
      std::lock_guard lock(storage.mutex);
      for (const auto& [id, media] : storage.media) {
        if (media.completions > 0) ids.push_back(id);
      }
    }
    std::vector<std::string> out;
    for (auto id : ids) out.push_back(storage.object_bytes(id));
    return out;
  }

  std::string path = write_file(dir.path() / "tether" / "IMG_0001.png", "");
};

TEST_F(WatchedUpload, AFileWrittenAgainDuringItsUploadSendsItsNewBytesInsteadOfTheOld) {
  record("old bytes, first take", catalog::WatchedOutcome::Queued);
  auto& storage = server.state<standin::UploadState>();
  storage.close_gate();
  std::thread upload([&] { run_next(); });
  // The PUT of the old bytes is held at the service; the file is written again, same length.
  bool held = false;
  for (auto until = std::chrono::steady_clock::now() + 30s; !held && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
    std::lock_guard lock(storage.mutex);
    held = storage.active_object_puts == 1;
  }
  EXPECT_TRUE(held);
  record("new bytes, other take", catalog::WatchedOutcome::Updated);
  storage.open_gate();
  upload.join();
  EXPECT_EQ(states(), std::vector<std::string>{"pending"});
  EXPECT_EQ(completed(), std::vector<std::string>{});

  run_next();
  EXPECT_EQ(states(), std::vector<std::string>{"done"});
  EXPECT_EQ(completed(), std::vector<std::string>{"new bytes, other take"});
}

TEST_F(WatchedUpload, AFileWrittenAgainAfterItsLastCheckIsQueuedOnceMore) {
  record("old bytes, first take", catalog::WatchedOutcome::Queued);
  auto claimed = state->catalog->claim_next_job();
  ASSERT_TRUE(claimed && *claimed);
  // The new bytes arrive while the completion of the old ones is under way.
  record("new bytes, other take", catalog::WatchedOutcome::Updated);
  ASSERT_TRUE(state->catalog->set_job_state((*claimed)->id, catalog::kDone, 100, std::nullopt));
  ASSERT_TRUE(state->catalog->requeue_changed_source((*claimed)->id).value());
  EXPECT_FALSE(state->catalog->requeue_changed_source((*claimed)->id).value());
  EXPECT_EQ(states(), (std::vector<std::string>{"done", "pending"}));
  run_next();
  EXPECT_EQ(states(), (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(completed(), std::vector<std::string>{"new bytes, other take"});
}

TEST_F(WatchedUpload, AWatchedFileReplacedBeforeItsRetryWaitsForTheWatchAndIsSentWithoutARetryByHand) {
  watch_folder();
  replace_while_waiting_to_retry();
  auto jobs = state->catalog->list_jobs();
  ASSERT_TRUE(jobs && jobs->size() == 1);
  EXPECT_EQ(jobs->front().state, "pending");
  EXPECT_EQ(jobs->front().error, std::nullopt);
  EXPECT_EQ(retry_count(), 1);  // the 503's retry only: waiting for the watch is no attempt
  EXPECT_EQ(completed(), std::vector<std::string>{});

  // The watch's record makes the job due at once: no forced due time, no retry by hand.
  record_now(catalog::WatchedOutcome::Updated);
  auto claimed = state->catalog->claim_next_job();
  ASSERT_TRUE(claimed && *claimed);
  upload::run_upload_job(engine(), std::move(**claimed), *state->uploads->slots().try_acquire());
  EXPECT_EQ(states(), std::vector<std::string>{"done"});
  EXPECT_EQ(completed(), std::vector<std::string>{"second photo"});
}

TEST_F(WatchedUpload, AFileReplacedOutsideAnyWatchFailsWithItsClearText) {
  replace_while_waiting_to_retry();
  auto jobs = state->catalog->list_jobs();
  ASSERT_TRUE(jobs && jobs->size() == 1);
  EXPECT_EQ(jobs->front().state, "failed");
  EXPECT_THAT(jobs->front().error.value_or(""), ::testing::HasSubstr("is no longer the file that was queued"));
  EXPECT_EQ(completed(), std::vector<std::string>{});
}

TEST_F(WatchedUpload, TheWatchsRecordOfNewContentPutsAFailedJobBackInTheQueue) {
  record("first photo", catalog::WatchedOutcome::Queued);
  server.fault("POST", "/events/[^/]+/media/upload-url", {.status = 400, .body = "{}", .times = 1});
  run_next();
  ASSERT_EQ(states(), std::vector<std::string>{"failed"});
  record("second photo", catalog::WatchedOutcome::Updated);
  EXPECT_EQ(states(), std::vector<std::string>{"pending"});
  auto claimed = state->catalog->claim_next_job();
  ASSERT_TRUE(claimed && *claimed);
  upload::run_upload_job(engine(), std::move(**claimed), *state->uploads->slots().try_acquire());
  EXPECT_EQ(completed(), std::vector<std::string>{"second photo"});
}

// A RAW written in four appends with pauses while the queue runs, as a
// tethering tool writes it: the service gets one media, with the whole file.
TEST_F(WatchedUpload, ARawWrittenInAppendsWhileTheQueueRunsBecomesOneWholeMedia) {
  auto clock = std::make_shared<runtime::ManualSteadyClock>();
  WatchTimings timings;
  timings.debounce = 40ms;
  timings.settle_poll = 400ms;
  timings.clock = clock;
  WatchRegistry registry{timings};
  const fs::path folder = dir.path() / "tether";
  auto watch = registry.start({folder.string(), event_id, "Wedding", std::nullopt, std::nullopt},
                              WatchServices{state->catalog, {}});
  ASSERT_TRUE(watch) << watch.error();
  const auto raw = media_fixture("cr3");
  const std::string shot = (folder / raw.name).string();
  auto waiting_size = [&]() -> std::optional<std::uint64_t> {
    const auto watches = registry.list();
    if (watches.empty() || watches[0].waiting.empty()) return std::nullopt;
    return watches[0].waiting[0].size;
  };
  // Runs every job that is due now, as the engine would during the pause.
  auto run_due = [&] {
    while (true) {
      auto claimed = state->catalog->claim_next_job();
      ASSERT_TRUE(claimed);
      if (!*claimed) return;
      upload::run_upload_job(engine(), std::move(**claimed), *state->uploads->slots().try_acquire());
    }
  };
  std::size_t written = 0;
  for (int piece = 1; piece <= 4; ++piece) {
    const std::size_t upto = raw.bytes.size() * piece / 4;
    std::ofstream(shot, std::ios::binary | std::ios::app) << raw.bytes.substr(written, upto - written);
    written = upto;
    if (piece < 4) {
      ASSERT_TRUE(testkit::eventually(
          [&] {
            clock->advance(timings.settle_poll);
            return waiting_size() == written;
          },
          20s, 10ms))
          << "piece " << piece;
    } else {
      ASSERT_TRUE(testkit::eventually(
          [&] {
            clock->advance(timings.settle_poll);
            return !state->catalog->list_jobs()->empty();
          },
          20s, 10ms));
    }
    run_due();
  }
  EXPECT_EQ(states(), std::vector<std::string>{"done"});
  EXPECT_EQ(completed(), std::vector<std::string>{raw.bytes});
  registry.stop_all();
  EXPECT_TRUE(testkit::eventually(
      [&] {
        clock->advance(timings.settle_poll);
        return registry.wait_stopped(0ms);
      },
      20s, 10ms));
}

}  // namespace
}  // namespace fennick::ingest::testing
