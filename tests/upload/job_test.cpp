// The job task's outcomes and the dispatcher, against the stand-in.
#include <algorithm>
#include <filesystem>

#include "platform/text/ids.hpp"
#include "upload/job.hpp"
#include "upload/dispatcher.hpp"
#include "upload/upload_fixture.hpp"
#include "upload/progress.hpp"

namespace fennick::upload::testing {
namespace {

// Drives single upload jobs and the background dispatcher against a local service, and reads the
// results from the catalog row, the service's records and the emitted events. JobTest puts a file
// in the queue, arranges a fault, then claims the job and runs it to the end on the test's own
// thread, so results can be read right after. DispatcherTest starts the real workers instead,
// which take jobs once a session is on, and therefore has to poll for results. Both replace the
// client or engine before queueing work when they need other limits, and change rows by SQL to
// skip waiting times.
class JobTest : public UploadTest {
 protected:
  // Claims the job and runs its task to the end on this thread.
  void run(const std::string& id) {
    // The claim takes whatever job is next, so the test must have made this one claimable. A
    // failed assertion leaves only this helper, not the calling test.
    auto job = claim();
    ASSERT_EQ(job.id, id);
    // Needs a free slot, as the result is used unchecked. The slot is handed to the task, which
    // gives it back at its end.
    run_upload_job(engine, std::move(job), *engine.manager->slots().try_acquire());
  }
  // Compared as text with the stored time, so it matches only while the fixture's clock stands
  // still between the run and the call.
  std::string due_in(std::chrono::seconds delay) { return text::rfc3339_utc(clock->now() + delay); }
};

TEST_F(JobTest, OutcomesOfTheFaultTable) {
  // Only the stall row shortens the limits: they also cover connecting and
  // handing over the bytes, which a loaded machine may take a while for.
  // Small files: a pause of 100 ms while sending is a stall.
  const api::Timings hasty = stall_limits(100ms, 200ms);
  struct Case {
    std::string name;
    std::optional<api::Timings> timings;  // the client's, when not the fixture's
    std::function<void()> arrange;
    std::string state;
    std::string error;     // stored error text, or its start
    std::string next_due;  // "NULL", or the due time
    std::string retries;
  };
  // The due times are worked out here, before any row runs, which is right because the clock does
  // not move during the test. A limit under a second prints as "0s" in the stall text.
  Case cases[] = {
      {"a stalled PUT is retried after 5 s", hasty,
       [&] { server.fault("PUT", "/storage/media/.*", {.stop_reading_after = 100, .times = 1}); }, "pending",
       "transient: transfer stalled: no progress for 0s after ", due_in(5s), "1"},
      {"429 with Retry-After waits as asked, at most 300 s", std::nullopt,
       [&] {
         // The stored error keeps the 1000 seconds the service asked for, while the due time is
         // cut to 300. The number comes from the header, since the body is empty JSON.
         server.fault("POST", "/events/[^/]+/media/upload-url",
                      {.status = 429, .body = "{}", .headers = {{"Retry-After", "1000"}}, .times = 1});
       },
       "pending", R"(backend 429: {"retry_after_seconds":1000})", due_in(300s), "1"},
      {"a PUT answered 403 fails at once", std::nullopt,
       [&] { server.fault("PUT", "/storage/media/.*", {.status = 403, .body = "Expired", .times = 1}); }, "failed",
       "backend 403: Expired", "NULL", "0"},
      {"a missing file fails with the system's text", std::nullopt, [] {}, "failed",
       "io error: No such file or directory", "NULL", "0"},
  };
  // Gives each row its own file name and content, so no upload is taken for a duplicate of an
  // earlier one.
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets a new client, so the short limits of the first do not leak into the next. The
    // sign-in follows because the client was replaced.
    make_client(c.timings.value_or(test_timings()));
    sign_in();
    ++n;
    auto path = write_file("j" + std::to_string(n) + ".jpg", 4000, n);
    auto id = enqueue(path);
    // Removed only after it was queued: the job exists, and the file is missing when the task
    // opens it.
    if (c.name.starts_with("a missing file")) std::filesystem::remove(path);
    c.arrange();
    run(id);
    auto row = job(id);
    EXPECT_EQ(row.state, c.state);
    EXPECT_EQ(row.pct, 0);
    // Only the start is compared, because the stall text goes on with details that vary from run
    // to run.
    EXPECT_TRUE(row.error && row.error->starts_with(c.error)) << row.error.value_or("no error");
    EXPECT_EQ(column(id, "next_attempt_at"), c.next_due);
    EXPECT_EQ(column(id, "retry_count"), c.retries);
    // A fault or a held request left from this row would otherwise reach the next one.
    server.clear_faults();
    server.release_stalled();
  }
}

TEST_F(JobTest, ARetryableFaultAfterSixRetriesFails) {
  auto id = enqueue(write_file("a.jpg", 100));
  // Puts the job five retries in without running them. The next failure is the sixth, whose 160 s
  // fit a delay that doubles from 5 s: 5, 10, 20, 40, 80, 160.
  ASSERT_TRUE(catalog->execute_for_tests("UPDATE upload_jobs SET retry_count = 5"));
  // No count is given, so the fault answers both runs below.
  server.fault("POST", "/events/[^/]+/media/upload-url", {.status = 503, .body = "{}"});
  run(id);
  EXPECT_EQ(job(id).state, "pending");  // attempt 6, after 160 s
  EXPECT_EQ(column(id, "next_attempt_at"), due_in(160s));
  // Clears the due time so the job can be claimed at once, without moving the clock.
  ASSERT_TRUE(catalog->execute_for_tests("UPDATE upload_jobs SET next_attempt_at = NULL"));
  run(id);
  EXPECT_EQ(job(id).state, "failed");
  EXPECT_EQ(job(id).error, "backend 503: {}");
}

TEST_F(JobTest, DoneJobsArePublishedAndCountTowardsTheSpeed) {
  auto id = enqueue(write_file("done.jpg", 2 * MiB));
  run(id);
  EXPECT_EQ(job(id).state, "done");
  EXPECT_EQ(job(id).pct, 100);
  EXPECT_GT(engine.manager->current_speed_mbps(), 0.0);
  EXPECT_EQ(engine.manager->in_flight(), 0u);
  auto events = emitter->events();
  ASSERT_GE(events.size(), 2u);  // at the start (unforced) and at the end (forced)
  // The final event must describe the state after the job: nothing uploading, nothing in flight,
  // and the 2 MiB counted as done. Sent any earlier it would leave the interface showing a running
  // upload.
  const auto& last = events.back();
  EXPECT_EQ(last.name, "upload://progress");
  EXPECT_EQ(last.payload["jobs"], nlohmann::json::array());  // none uploading any more
  EXPECT_EQ(last.payload["totals"]["done"], 1);
  EXPECT_EQ(last.payload["totals"]["done_bytes"], 2 * MiB);
  EXPECT_EQ(last.payload["in_flight"], 0);
  EXPECT_EQ(last.payload["events"][0]["completed"], 1);
}

TEST_F(JobTest, AResumedJobAddsNoSpeedSample) {
  auto id = enqueue(write_file("again.jpg", 1 * MiB));
  // The bytes arrive and only the completion fails, once. The second run finds them stored and has
  // just the completion to repeat.
  server.fault("POST", "/events/[^/]+/media/[0-9]+/complete", {.status = 500, .body = "{}", .times = 1});
  run(id);
  ASSERT_EQ(job(id).state, "pending");
  ASSERT_TRUE(catalog->execute_for_tests("UPDATE upload_jobs SET next_attempt_at = NULL"));
  run(id);
  EXPECT_EQ(job(id).state, "done");
  // Exactly zero also means that the first, failed run left no sample.
  EXPECT_EQ(engine.manager->current_speed_mbps(), 0.0);  // only a completion went out
}

TEST_F(JobTest, An401IsRefreshedOnceAndAnExpiredSessionParksTheQueue) {
  auto& auth = server.state<standin::AuthState>();
  // The access token expired an hour ago but its refresh token is valid, so the job meets a 401,
  // refreshes and finishes within the same run.
  client->store_session_tokens(auth.issue_access(user, -1h), auth.issue_refresh(user));
  auto first = enqueue(write_file("one.jpg", 100));
  run(first);
  EXPECT_EQ(job(first).state, "done");
  EXPECT_EQ(server.requests_to("POST", "/auth/attendee/refresh").size(), 1u);

  // Now the refresh token is unknown to the service, so the session cannot be renewed.
  client->store_session_tokens(auth.issue_access(user, -1h), "unknown-refresh");
  // Turned on first, so that finding it off afterwards is the job's doing and not the starting
  // state.
  engine.manager->session_on();
  auto second = enqueue(write_file("two.jpg", 100, 2));
  run(second);
  auto row = job(second);
  // An ended session is not the job's fault: it goes back without an error text and without using
  // up a retry, ready for the next sign-in.
  EXPECT_EQ(row.state, "pending");
  EXPECT_EQ(row.error, std::nullopt);
  EXPECT_EQ(column(second, "retry_count"), "0");
  EXPECT_FALSE(engine.manager->session_ok());
  EXPECT_EQ(emitter->count("auth://stale"), 1u);
  for (const auto& event : emitter->events()) {
    if (event.name == "auth://stale") {
      // The payload on the wire is an empty object, not null.
      EXPECT_EQ(event.wire, "{}");
    }
  }
}

TEST_F(JobTest, LargeFilesGoInPartsAndFallBackToOnePutWithoutRoutes) {
  UploadOptions options = test_options();
  options.multipart_threshold = 1000;
  make_engine(options);
  // With parts of 600 bytes the 1001-byte file is sent as 600 and 401. It is one byte over the
  // threshold, the smallest size that goes in parts.
  storage().part_size = 600;
  auto parts = enqueue(write_file("p.mp4", 1001));
  run(parts);
  EXPECT_EQ(job(parts).state, "done");
  EXPECT_EQ(storage().uploads.size(), 1u);

  // A 405 means the service has no multipart routes. The job must then finish with one PUT in the
  // same run and not fail.
  server.fault("POST", "/events/[^/]+/media/multipart/create", {.status = 405, .times = 1});
  auto single = enqueue(write_file("q.mp4", 1001, 2));
  run(single);
  EXPECT_EQ(job(single).state, "done");
  EXPECT_EQ(server.requests_to("PUT", "/storage/media/" + column(single, "media_id")).size(), 1u);

  auto exact = enqueue(write_file("r.mp4", 1000, 3));
  run(exact);
  EXPECT_EQ(job(exact).state, "done");
  // Still the one upload from the first file: neither the refused create nor this file added
  // another.
  EXPECT_EQ(storage().uploads.size(), 1u);  // at the threshold itself: one request
}

TEST_F(JobTest, ADuplicateIsMarkedBeforeItIsDone) {
  auto path = write_file("dup.jpg", 500);
  auto first = enqueue(path);
  run(first);
  // Only the catalog row is set aside; the service still has the bytes, so the second job brings
  // content it already knows.
  ASSERT_TRUE(catalog->execute_for_tests("UPDATE upload_jobs SET state = 'archived'"));
  auto second = enqueue(path);
  run(second);
  EXPECT_EQ(job(second).state, "done");
  EXPECT_TRUE(job(second).duplicate);
}

// An emitter that breaks: stands for anything on the job's road that throws.
class ThrowingEmitter : public core::Emitter {
 public:
  // The text reappears at the end of the job's error below, which ties the stored failure to this
  // exception.
  void emit(std::string_view, const nlohmann::ordered_json&) override { throw std::runtime_error("emitter broke"); }
};

TEST_F(JobTest, AnExceptionInTheJobTaskFailsTheJobWithItsText) {
  auto id = enqueue(write_file("boom.jpg", 100));
  // Replaced after the file was queued, so the exception arises while the task runs.
  engine.emitter = std::make_shared<ThrowingEmitter>();
  run(id);
  EXPECT_EQ(job(id).state, "failed");
  EXPECT_EQ(job(id).error, "upload task failed: task 0 panicked with message emitter broke");
  // The count and the slot must come back on this path too. Otherwise each exception would leave
  // one upload fewer able to run.
  EXPECT_EQ(engine.manager->in_flight(), 0u);
  EXPECT_EQ(engine.manager->slots().available(), engine.manager->options().concurrency);
}

TEST_F(JobTest, APlanBeyondStorageLimitsIsAbortedOnceAndFailsTheJob) {
  UploadOptions options = test_options();
  options.multipart_threshold = 1 * MiB;
  // The other tests use parts as small as 600 bytes, which these limits would refuse, so the real
  // ones are put back here.
  options.plan_limits = {};  // storage's own: 10,000 parts, 5 MiB
  make_engine(options);
  struct Case {
    std::string name;
    // Part size in bytes, then part count. In the first two rows the size is too small as well,
    // but the count is reported first. The second uses the largest 32-bit count, which must appear
    // in the text without wrapping round.
    standin::MultipartPlan plan;
    std::string error;
  } cases[] = {
      {"1-byte parts", {1, 2 * MiB},
       "the service's multipart plan (2097152 parts of 1 bytes) is refused: more than 10000 parts"},
      {"a huge part count", {1, 0xffffffffu},
       "the service's multipart plan (4294967295 parts of 1 bytes) is refused: more than 10000 parts"},
      {"parts under 5 MiB", {1 * MiB, 2},
       "the service's multipart plan (2 parts of 1048576 bytes) is refused: parts under 5242880 bytes"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage().plan = c.plan;
    // The service's count runs on across the rows, so each row compares with the value before it.
    int aborts = storage().total_aborts();
    ++n;
    auto id = enqueue(write_file("plan" + std::to_string(n) + ".mp4", 2 * MiB, n));
    run(id);
    EXPECT_EQ(job(id).state, "failed");
    EXPECT_EQ(job(id).error, c.error);
    EXPECT_EQ(storage().total_aborts() - aborts, 1);
    EXPECT_EQ(column(id, "mp_upload_id"), "NULL");
    // The plan is refused before the first part URL is requested, so no file data is sent for it.
    EXPECT_TRUE(requests_matching("POST", "/events/[^/]+/media/multipart/[0-9]+/part-url").empty());
  }
}

TEST_F(JobTest, ASingleUploadRefusedAtItsCompletionStartsOverOnAManualRetry) {
  auto path = write_file("refused.jpg", 3000);
  auto id = enqueue(path);
  server.fault("POST", "/events/[^/]+/media/[0-9]+/complete", {.status = 409, .body = "gone", .times = 1});
  run(id);
  ASSERT_EQ(job(id).state, "failed");
  EXPECT_EQ(job(id).error, "backend 409: gone");
  // The service refuses this media item's completion for good.
  const std::string refused = std::to_string(storage().media.rbegin()->first);
  // From here on the old media id is refused every time, so the retry can only succeed by starting
  // with a new one.
  server.fault("POST", "/events/[^/]+/media/" + refused + "/complete", {.status = 409, .body = "gone"});
  // The value is the number of jobs put back in the queue.
  ASSERT_EQ(catalog->retry_failed_job(id).value(), 1u);
  run(id);
  EXPECT_EQ(job(id).state, "done") << job(id).error.value_or("");
  auto media = std::stoll(column(id, "media_id"));
  EXPECT_NE(std::to_string(media), refused);
  // The new item is completed once and holds the whole file, so the retry sent the bytes again and
  // did not just ask for another completion.
  EXPECT_EQ(storage().media.at(media).completions, 1);
  EXPECT_EQ(storage().object_bytes(media), pattern_bytes(3000, 1));
}

// The same fixture under another name. These tests start the workers, so jobs run on other threads
// and results are awaited with wait_until.
class DispatcherTest : public UploadTest {};

TEST_F(DispatcherTest, ATaskThatCannotStartPutsItsJobBackAndTheDispatcherGoesOn) {
  UploadOptions options = test_options();
  // Shared because the hook is kept in the engine's options and may be called from a worker
  // thread; atomic for the same reason.
  auto refusals = std::make_shared<std::atomic<int>>(1);
  options.start_task = [refusals](std::move_only_function<void()> task) {
    // fetch_sub gives the value before the subtraction: the first call sees 1 and throws, the
    // second sees 0 and starts the task, leaving -1. Any other final value would mean more or
    // fewer attempts.
    if (refusals->fetch_sub(1) > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    runtime::spawn(std::move(task));
  };
  make_engine(options);
  auto id = enqueue(write_file("later.jpg", 100));
  engine.manager->session_on();
  start_upload_workers(engine);
  EXPECT_TRUE(wait_until([&] { return job(id).state == "done"; }));
  EXPECT_EQ(refusals->load(), -1);  // refused once, then started
  // The refused task's slot came back too.
  EXPECT_TRUE(wait_until([&] { return engine.manager->slots().available() == engine.manager->options().concurrency; }));
}

TEST_F(DispatcherTest, SlotsBoundTheUploadsRunningAtOnce) {
  api::Timings patient = test_timings();
  patient.stall_limit_waiting = 60s;  // storage holds every PUT until the test lets it go
  make_client(patient);
  sign_in();
  // Holds every PUT inside the storage, so uploads pile up until the slots run out. Twenty jobs
  // are more than the 16 slots.
  storage().close_gate();
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(enqueue(write_file("s" + std::to_string(i) + ".jpg", 3000, i)));
  start_upload_workers(engine);
  start_upload_workers(engine);  // a second call starts nothing
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.requests().size(), 0u);  // no session known yet

  engine.manager->session_on();
  auto held = [&] {
    // The service's own threads change this counter, so it is read under their lock.
    std::lock_guard lock(storage().mutex);
    return storage().active_object_puts;
  };
  ASSERT_TRUE(wait_until([&] { return held() == 16; }));
  // Time for a seventeenth upload to show up if the bound did not hold. The wait above would
  // already end as soon as 16 was reached.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(held(), 16);  // the 17th waits for a slot
  EXPECT_EQ(engine.manager->in_flight(), 16u);
  storage().open_gate();
  ASSERT_TRUE(wait_until([&] {
    auto jobs = catalog->list_jobs();
    return std::all_of(jobs->begin(), jobs->end(), [](const auto& j) { return j.state == "done"; });
  }, 30s));
  // The highest count over the whole run: the four waiting jobs took slots as they came free and
  // did not go over the bound.
  EXPECT_EQ(storage().max_object_puts, 16);
  for (const auto& id : ids) {
    EXPECT_EQ(storage().media.at(std::stoll(column(id, "media_id"))).completions, 1);
  }
}

// The rate the progress carries is what the link carried: measured here around a
// run of uploads at once, it is at least the bytes over the whole run's time (the
// sending time lies within it) and not several times more (uploads overlap in it).
// The per-file average it replaces read a fraction of this with uploads at once.
TEST_F(DispatcherTest, TheSendRateIsTheMeasuredTransferRate) {
  UploadOptions options = test_options();
  options.concurrency = 4;
  options.send_rate_window = std::chrono::hours(1);  // the whole run, to compare with the whole run
  make_engine(options);
  constexpr std::size_t kFiles = 8;
  constexpr std::size_t kSize = 4 * MiB;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kFiles; ++i) ids.push_back(enqueue(write_file("r" + std::to_string(i) + ".jpg", kSize, i)));
  // Taken before the session lets the workers begin, so the measured span covers all the sending.
  // It also holds requests and polling, which makes the measured figure a lower bound for the
  // rate.
  const auto started = std::chrono::steady_clock::now();
  engine.manager->session_on();
  start_upload_workers(engine);
  ASSERT_TRUE(wait_until([&] { return std::ranges::all_of(ids, [&](const auto& id) { return job(id).state == "done"; }); },
                         60s));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double measured = static_cast<double>(kFiles * kSize) / MiB / seconds;
  // A row can read "done" while its task is still finishing, so the last progress is emitted only
  // when nothing is in flight.
  ASSERT_TRUE(wait_until([&] { return engine.manager->in_flight() == 0; }));
  emit_upload_progress(*emitter, *catalog, *engine.manager, true);
  const double rate = emitter->events().back().payload["rate_mbps"].get<double>();
  // Written to the test report, so the three figures can be compared even when the test passes.
  RecordProperty("measured_mibps", std::to_string(measured));
  RecordProperty("rate_mibps", std::to_string(rate));
  RecordProperty("per_file_average_mibps", std::to_string(engine.manager->current_speed_mbps()));
  // For example, 32 MiB in 2 s measure 16 MiB/s, and the reported rate must then lie between 16
  // and 64.
  EXPECT_GE(rate, measured) << "measured " << measured << " MiB/s";
  EXPECT_LE(rate, 4 * measured) << "measured " << measured << " MiB/s";
}

TEST_F(DispatcherTest, PausedQueueWaitsForResume) {
  engine.manager->session_on();
  // Paused before the workers start, so they have no moment in which to take the job.
  engine.manager->pause();
  start_upload_workers(engine);
  auto id = enqueue(write_file("later.jpg", 100));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(job(id).state, "pending");
  engine.manager->resume();
  EXPECT_TRUE(wait_until([&] { return job(id).state == "done"; }));
}

TEST_F(DispatcherTest, ProgressEventsAreThrottledUnlessForced) {
  UploadOptions fixed_time = test_options();
  // This clock moves only when told to, so the throttle interval cannot run out between two calls,
  // however slow the machine is.
  fixed_time.clock = std::make_shared<runtime::ManualSteadyClock>();
  make_engine(fixed_time);
  auto id = enqueue(write_file("x.jpg", 100));
  // Only a running job is carried whole; the waiting ones are in the totals.
  ASSERT_TRUE(catalog->execute_for_tests("UPDATE upload_jobs SET state = 'uploading' WHERE id = '" + id + "'"));
  enqueue(write_file("y.jpg", 100));
  emit_upload_progress(*emitter, *catalog, *engine.manager, false);
  // Comes at the same clock time as the first and is dropped. The forced call after it goes out
  // all the same.
  emit_upload_progress(*emitter, *catalog, *engine.manager, false);
  EXPECT_EQ(emitter->count("upload://progress"), 1u);
  emit_upload_progress(*emitter, *catalog, *engine.manager, true);
  EXPECT_EQ(emitter->count("upload://progress"), 2u);
  auto last = emitter->events().back();
  EXPECT_EQ(last.payload["speed_mbps"], 0.0);
  EXPECT_TRUE(last.payload["speed_mbps"].is_number());
  ASSERT_EQ(last.payload["jobs"].size(), 1u);
  EXPECT_EQ(last.payload["jobs"][0]["id"], id);
  EXPECT_EQ(last.payload["jobs"][0]["error"], nullptr);
  // The interface's order, not the alphabet's, down to the job and event records.
  auto wire = nlohmann::ordered_json::parse(last.wire);
  EXPECT_EQ(testkit::keys_of(wire), (std::vector<std::string>{"events", "jobs", "in_flight", "speed_mbps", "totals",
                                                               "paused", "rate_mbps"}));
  // Two files of 100 bytes, one running and one waiting: all_bytes is 200, while queued_bytes
  // counts only the waiting one.
  EXPECT_EQ(wire["totals"].dump(),
            R"({"total":2,"queued":1,"uploading":1,"done":0,"failed":0,"all_bytes":200,"queued_bytes":100,)"
            R"("done_bytes":0,"paused":0})");
  EXPECT_EQ(wire["paused"], false);
  EXPECT_EQ(wire["rate_mbps"], 0.0);
  EXPECT_EQ(testkit::keys_of(wire["events"][0]),
            (std::vector<std::string>{"event_id", "event_name", "completed", "failed", "total"}));
  EXPECT_EQ(testkit::keys_of(wire["jobs"][0]),
            (std::vector<std::string>{"id", "event_id", "event_name", "filename", "state", "pct", "error", "abs_path",
                                      "ext", "size_bytes", "duplicate"}));
}

// The trigger lets the claim through, since that writes "uploading", and fails every other change
// of state. So the upload itself succeeds and only recording its outcome does not.
TEST_F(DispatcherTest, AJobWhoseOutcomeCouldNotBeWrittenGoesBackToTheQueueOnceAWriteSucceeds) {
  // The disk is full when the outcome is written: the row still says "uploading".
  ASSERT_TRUE(catalog->execute_for_tests(
      "CREATE TEMP TRIGGER disk_full BEFORE UPDATE OF state ON upload_jobs WHEN NEW.state != 'uploading' "
      "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;"));
  auto id = enqueue(write_file("full.jpg", 3000));
  engine.manager->session_on();
  start_upload_workers(engine);
  auto completions = [&] {
    std::lock_guard lock(storage().mutex);
    int n = 0;
    for (const auto& [media_id, media] : storage().media) n += media.completions;
    return n;
  };
  // Both conditions are needed: the service has completed the file, and the task has also ended,
  // having failed to store its outcome.
  ASSERT_TRUE(wait_until([&] { return completions() == 1 && engine.manager->in_flight() == 0; }));
  EXPECT_EQ(job(id).state, "uploading");

  // Room again: without a restart the job goes back to the queue and ends done.
  ASSERT_TRUE(catalog->execute_for_tests("DROP TRIGGER temp.disk_full;"));
  // Once writes succeed, the running dispatcher has to find the stranded row by itself, hence the
  // longer wait.
  EXPECT_TRUE(wait_until([&] { return job(id).state == "done"; }, 30s)) << job(id).state;
}

}  // namespace
}  // namespace fennick::upload::testing
