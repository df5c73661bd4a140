// The queue as the interface sees it: how rows read, how events are counted,
// and the JSON the progress event and the queue commands carry.
#include <algorithm>
#include <functional>

#include "core/strict_json.hpp"
#include "catalog_fixture.hpp"

namespace fennick::catalog::testing {
namespace {

using QueueTest = CatalogTest;

TEST_F(QueueTest, EmptyQueueGivesEmptyLists) {
  auto snapshot = catalog->queue_snapshot();
  ASSERT_TRUE(snapshot);
  // The exact text also shows that the snapshot's totals are not part of this JSON, although the
  // struct carries them.
  EXPECT_EQ(core::json::write_record(*snapshot), R"({"events":[],"jobs":[]})");
}

TEST_F(QueueTest, RowsReadWithClampsAndTheEventIdForAMissingName) {
  std::string high = queue("/s/high.jpg", "ev-1");
  std::string low = queue("/s/low.jpg", "ev-1", std::nullopt, "Named");
  // Raw SQL puts in values outside the range that is shown. On reading, a pct of 140 becomes 100,
  // -3 becomes 0, and a size of -1 becomes 0.
  set_jobs("pct = 140", high);
  set_jobs("pct = -3, error = 'backend 500: x', duplicate = 1", low);
  exec(*raw, "UPDATE assets SET size_bytes = -1 WHERE abs_path = '/s/high.jpg'");

  auto jobs = catalog->list_jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 2u);
  // Compared as whole text, so field names, their order and the null for a missing error are all
  // fixed here. Changing any of them changes what the interface receives.
  EXPECT_EQ(core::json::write_record((*jobs)[0]),
            R"({"id":")" + high +
                R"(","event_id":"ev-1","event_name":"ev-1","filename":"high.jpg","state":"pending",)"
                R"("pct":100,"error":null,"abs_path":"/s/high.jpg","ext":"jpg","size_bytes":0,)"
                R"("duplicate":false})");
  const QueueJob& second = (*jobs)[1];
  EXPECT_EQ(second.pct, 0);
  EXPECT_EQ(second.event_name, "Named");
  EXPECT_EQ(second.error, "backend 500: x");
  EXPECT_EQ(second.size_bytes, 1000u);
  EXPECT_TRUE(second.duplicate);
}

// One file queued again after it changed: each row shows what its own job
// carries, the finished one its old size, the unfinished one the file's
// size now (which it will send).
TEST_F(QueueTest, EachRowShowsItsOwnJobsSize) {
  // Queues the same path for the same event each time, so only the size differs between calls.
  auto queue_sized = [&](std::int64_t size) {
    auto queued = catalog->enqueue_upload({.abs_path = "/s/IMG_1.CR3",
                                           .filename = "IMG_1.CR3",
                                           .ext = "cr3",
                                           .size_bytes = size,
                                           .event_id = "ev-1",
                                           .batch_id = "watch-1"});
    EXPECT_TRUE(queued);
  };
  auto sizes = [&] {
    std::vector<std::uint64_t> out;
    auto jobs = catalog->list_jobs();
    EXPECT_TRUE(jobs);
    for (const auto& job : *jobs) out.push_back(job.size_bytes);
    return out;
  };
  queue_sized(750'000);
  const std::string first = value_of(*raw, "SELECT id FROM upload_jobs");
  // Finishing the first job makes the next call add a second job. While that one is unfinished, a
  // third call updates it instead, so the list stays at two rows.
  ASSERT_TRUE(catalog->set_job_state(first, kDone, 100, std::nullopt));
  queue_sized(1'500'000);
  EXPECT_EQ(sizes(), (std::vector<std::uint64_t>{750'000, 1'500'000}));
  // The unfinished job follows its file; the finished one keeps its size.
  queue_sized(3'000'000);
  EXPECT_EQ(sizes(), (std::vector<std::uint64_t>{750'000, 3'000'000}));
  auto events = catalog->list_event_jobs("ev-1");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->back().size_bytes, 3'000'000u);
  // A job from before jobs kept a size shows its file's.
  set_jobs("size_bytes = NULL", first);
  EXPECT_EQ(sizes(), (std::vector<std::uint64_t>{3'000'000, 3'000'000}));
}

TEST_F(QueueTest, SnapshotCountsLiveJobsPerEventInTheOrderOfTheirOldestJob) {
  // Event B's oldest live job is older than A's, whatever their newer jobs.
  clock->set(at(10h, 5min));
  set_jobs("state = 'done'", queue("/a/1.jpg", "ev-a", std::nullopt, "Alpha"));
  // The clock is moved back so that insertion order and time order differ. Sorting by insertion
  // would put ev-a first and fail the check.
  clock->set(at(9h));
  set_jobs("state = 'archived'", queue("/b/0.jpg", "ev-b"));  // archived: not in any count
  clock->set(at(10h));
  queue("/b/1.jpg", "ev-b", std::nullopt, "Beta");
  clock->set(at(10h, 6min));
  set_jobs("state = 'failed'", queue("/a/2.jpg", "ev-a"));
  set_jobs("state = 'paused'", queue("/a/3.jpg", "ev-a"));
  queue("/a/4.jpg", "ev-a");
  clock->set(at(8h));
  set_jobs("state = 'archived'", queue("/c/1.jpg", "ev-c"));  // only archived: no summary

  auto snapshot = catalog->queue_snapshot();
  ASSERT_TRUE(snapshot);
  // The oldest live job of ev-b is from 10:00 and that of ev-a from 10:05, so ev-b comes first.
  // The four jobs of ev-a are one done, one failed, one paused and one pending; the last two count
  // only in the total. ev-c has no live job and so no entry.
  EXPECT_EQ(core::json::write_value(snapshot->events).dump(),
            R"([{"event_id":"ev-b","event_name":"Beta","completed":0,"failed":0,"total":1},)"
            R"({"event_id":"ev-a","event_name":"Alpha","completed":1,"failed":1,"total":4}])");
  auto jobs = catalog->list_jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 5u);
  EXPECT_EQ((*jobs)[0].abs_path, "/b/1.jpg");
  EXPECT_EQ((*jobs)[1].abs_path, "/a/1.jpg");
}

TEST_F(QueueTest, SummaryTakesTheNameOfTheEventsOldestLiveJob) {
  clock->set(at(9h));
  queue("/a/1.jpg", "ev-a");  // queued before names were kept
  clock->set(at(10h));
  queue("/a/2.jpg", "ev-a", std::nullopt, "Alpha");
  auto snapshot = catalog->queue_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->events.size(), 1u);
  // The name is not borrowed from the newer job. The oldest live job has none, so the event id is
  // shown even though Alpha is known.
  EXPECT_EQ(snapshot->events[0].event_name, "ev-a");
}

TEST_F(QueueTest, EventListHoldsOnlyThatEventsLiveJobs) {
  std::string a1 = queue("/a/1.jpg", "ev-a");
  queue("/b/1.jpg", "ev-b");
  std::string a2 = queue("/a/2.jpg", "ev-a");
  set_jobs("state = 'archived'", queue("/a/3.jpg", "ev-a"));
  auto jobs = catalog->list_event_jobs("ev-a");
  ASSERT_TRUE(jobs);
  std::vector<std::string> ids;
  for (auto& job : *jobs) ids.push_back(job.id);
  EXPECT_EQ(ids, (std::vector<std::string>{a1, a2}));
}

TEST_F(QueueTest, UnreadableRowFailsTheWholeList) {
  queue("/a/1.jpg", "ev-a");
  // SQLite stores this text in the integer column as it is, so reading it as a number fails. The
  // state matters too: the snapshot carries rows only for uploading jobs, and in another state
  // this row would not be read for it. A partial list would hide the problem, so both calls return
  // an error.
  set_jobs("pct = 'half', state = 'uploading'", queue("/a/2.jpg", "ev-a"));
  auto snapshot = catalog->queue_snapshot();
  ASSERT_FALSE(snapshot);
  EXPECT_TRUE(snapshot.error().is(core::AppError::Kind::Db));
  auto jobs = catalog->list_jobs();
  ASSERT_FALSE(jobs);
  EXPECT_TRUE(jobs.error().is(core::AppError::Kind::Db));
}

// The snapshot's figures as a recount of the whole live list would give them.
struct Recount {
  std::vector<QueueEventSummary> events;
  QueueTotals totals;
};

// Depends on the order of the list: the first job met for an event gives the event its place and
// its name. That matches the snapshot's rule of the oldest live job only because list_jobs puts
// the oldest first.
Recount recount(const std::vector<QueueJob>& jobs) {
  Recount out;
  for (const QueueJob& job : jobs) {
    auto found = std::ranges::find(out.events, job.event_id, &QueueEventSummary::event_id);
    if (found == out.events.end()) {
      out.events.push_back({.event_id = job.event_id, .event_name = job.event_name});
      // push_back may move the vector's storage, so the iterator is taken again before it is used.
      found = out.events.end() - 1;
    }
    ++found->total;
    found->completed += job.state == "done";
    found->failed += job.state == "failed";
    QueueTotals& t = out.totals;
    ++t.total;
    t.all_bytes += job.size_bytes;
    if (job.state == "uploading") {
      ++t.uploading;
    } else if (job.state == "done") {
      ++t.done;
      t.done_bytes += job.size_bytes;
    } else if (job.state == "failed") {
      ++t.failed;
    } else {
      // Any other state counts as queued, so uploading, done, failed and queued add up to the
      // total. Paused jobs are counted within queued and not beside it.
      ++t.queued;
      t.queued_bytes += job.size_bytes;
      t.paused += job.state == "paused";
    }
  }
  return out;
}

// Compares the snapshot's kept counts with a recount of the full list from the same catalog. A
// failed ASSERT leaves only this helper, so the calling test goes on with its next step.
void expect_snapshot_agrees(Catalog& catalog, const std::string& step) {
  auto snapshot = catalog.queue_snapshot();
  auto jobs = catalog.list_jobs();
  ASSERT_TRUE(snapshot && jobs) << step;
  Recount want = recount(*jobs);
  EXPECT_EQ(core::json::write_value(snapshot->events), core::json::write_value(want.events)) << step;
  EXPECT_EQ(core::json::write_value(snapshot->totals), core::json::write_value(want.totals)) << step;
  std::vector<std::string> running;
  for (const QueueJob& job : *jobs) {
    if (job.state == "uploading") running.push_back(job.id);
  }
  std::vector<std::string> sent;
  for (const QueueJob& job : snapshot->jobs) sent.push_back(job.id);
  // The snapshot sends only the uploading jobs, in the order of the full list; the others are
  // present in its counts alone.
  EXPECT_EQ(sent, running) << step;
}

TEST_F(QueueTest, KeptCountsAgreeWithARecountAfterEveryKindOfChange) {
  std::string a1 = queue("/a/1.jpg", "ev-a", std::nullopt, "Alpha");
  std::string a2 = queue("/a/2.jpg", "ev-a");
  std::string b1 = queue("/b/1.jpg", "ev-b", std::nullopt, "Beta");
  queue("/b/2.jpg", "ev-b");
  expect_snapshot_agrees(*catalog, "queued");
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // Each step works on what the steps before it left, so their order matters: b1 has to fail
  // before it can be retried, and a1 has to be done before it is cleared. Several steps use raw
  // SQL on another connection, which is counted only because triggers in the file keep the counts.
  // A negative size counts as 0 bytes, and moving a2 must lower one event's counts and start
  // another's.
  const std::vector<Step> steps = {
      {"claimed", [&] { ASSERT_TRUE(catalog->claim_next_job()); }},
      {"claimed again", [&] { ASSERT_TRUE(catalog->claim_next_job()); }},
      {"done", [&] { set_jobs("state = 'done', pct = 100", a1); }},
      {"failed", [&] { set_jobs("state = 'failed'", b1); }},
      {"retried", [&] { ASSERT_TRUE(catalog->retry_failed_job(b1)); }},
      {"paused", [&] { ASSERT_TRUE(catalog->pause_pending_jobs()); }},
      {"resumed", [&] { ASSERT_TRUE(catalog->resume_paused_jobs()); }},
      {"asset grew", [&] { exec(*raw, "UPDATE assets SET size_bytes = 5000 WHERE abs_path = '/a/2.jpg'"); }},
      {"asset went negative", [&] { exec(*raw, "UPDATE assets SET size_bytes = -4 WHERE abs_path = '/b/2.jpg'"); }},
      {"moved event", [&] { set_jobs("event_id = 'ev-c'", a2); }},
      {"cleared", [&] { ASSERT_TRUE(catalog->clear_completed_jobs(std::nullopt)); }},
      {"archived", [&] { ASSERT_TRUE(catalog->archive_job(b1)); }},
      {"deleted", [&] { exec(*raw, "DELETE FROM upload_jobs WHERE id = '" + a2 + "'"); }},
      {"requeued", [&] { queue("/a/1.jpg", "ev-a"); }},
  };
  for (const Step& step : steps) {
    step.change();
    expect_snapshot_agrees(*catalog, step.name);
  }
}

TEST_F(QueueTest, CountsOfAFileFromAnOlderProgramAreMadeAtOpen) {
  queue("/a/1.jpg", "ev-a", std::nullopt, "Alpha");
  std::string failed = queue("/a/2.jpg", "ev-a");
  queue("/b/1.jpg", "ev-b");
  // A program without the kept counts changed the jobs; its file has no triggers.
  exec(*raw,
       "DROP TRIGGER queue_counts_update; DELETE FROM queue_counts;"
       "UPDATE upload_jobs SET state = 'failed' WHERE id = '" + failed + "'");
  catalog.reset();
  auto reopened = open_catalog(catalog_file(), {.clock = clock});
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  expect_snapshot_agrees(**reopened, "reopened");
  auto snapshot = (*reopened)->queue_snapshot();
  ASSERT_TRUE(snapshot);
  // Fixed numbers beside the recount: the snapshot and the list come from the same catalog, so
  // both could be wrong in the same way and still agree.
  EXPECT_EQ(snapshot->totals.total, 3u);
  EXPECT_EQ(snapshot->totals.failed, 1u);
}

// Counts the file holds as this program made them are kept at open (the
// schema is left as it was); anything else has them made again.
struct ReopenCase {
  const char* name;
  const char* change;  // run on the file between the two opens
  bool remade;
};

// Adds the parameter to the existing fixture. TestWithParam would bring a second Test base class,
// so the interface class is used instead.
class QueueReopen : public CatalogTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(QueueReopen, MakesTheCountsAgainOnlyWhenTheFileHoldsOtherThanOurs) {
  const ReopenCase& c = GetParam();
  queue("/a/1.jpg", "ev-a", std::nullopt, "Alpha");
  std::string failed = queue("/a/2.jpg", "ev-a");
  queue("/b/1.jpg", "ev-b");
  set_jobs("state = 'failed'", failed);
  if (*c.change) exec(*raw, c.change);
  // SQLite raises this number whenever the schema changes. It is read after the case's own change
  // and before the open, so a different value later means that the open itself dropped or created
  // something.
  const std::string schema_before = value_of(*raw, "PRAGMA schema_version");
  catalog.reset();
  auto reopened = open_catalog(catalog_file(), {.clock = clock});
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  EXPECT_EQ(value_of(*raw, "PRAGMA schema_version") != schema_before, c.remade) << c.name;
  expect_snapshot_agrees(**reopened, c.name);
  // The triggers in the file are ours again: a change of state is counted.
  set_jobs("state = 'done'", failed);
  expect_snapshot_agrees(**reopened, std::string(c.name) + ", then a change");
  auto snapshot = (*reopened)->queue_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->totals.total, 3u);
  EXPECT_EQ(snapshot->totals.done, 1u);
  EXPECT_EQ(snapshot->totals.failed, 0u);
}

// The replaced trigger keeps the expected name but its body counts nothing, so a check by name
// alone would accept it. These names may contain spaces because they appear only in messages; the
// tests themselves are numbered.
INSTANTIATE_TEST_SUITE_P(
    Changes, QueueReopen,
    ::testing::Values(ReopenCase{"untouched", "", false},
                      ReopenCase{"emptied by hand", "DELETE FROM queue_counts", true},
                      ReopenCase{"a trigger of another program",
                                 "DROP TRIGGER queue_counts_update;"
                                 "CREATE TRIGGER queue_counts_update AFTER UPDATE OF state ON upload_jobs BEGIN "
                                 "SELECT 1; END",
                                 true},
                      ReopenCase{"no mark, as an older program leaves it", "PRAGMA user_version = 0", true}));

}  // namespace
}  // namespace fennick::catalog::testing
