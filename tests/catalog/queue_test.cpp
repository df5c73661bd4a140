// The queue as the interface sees it: how rows read, how events are counted,
// and the JSON the progress event and the queue commands carry.
#include "core/strict_json.hpp"
#include "catalog_fixture.hpp"

namespace fennick::catalog::testing {
namespace {

using QueueTest = CatalogTest;

TEST_F(QueueTest, EmptyQueueGivesEmptyLists) {
  auto snapshot = catalog->queue_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(core::json::write_record(*snapshot), R"({"events":[],"jobs":[]})");
}

TEST_F(QueueTest, RowsReadWithClampsAndTheEventIdForAMissingName) {
  std::string high = queue("/s/high.jpg", "ev-1");
  std::string low = queue("/s/low.jpg", "ev-1", std::nullopt, "Named");
  set_jobs("pct = 140", high);
  set_jobs("pct = -3, error = 'backend 500: x', duplicate = 1", low);
  exec(*raw, "UPDATE assets SET size_bytes = -1 WHERE abs_path = '/s/high.jpg'");

  auto jobs = catalog->list_jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 2u);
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

TEST_F(QueueTest, SnapshotCountsLiveJobsPerEventInTheOrderOfTheirOldestJob) {
  // Event B's oldest live job is older than A's, whatever their newer jobs.
  clock->set(at(10h, 5min));
  set_jobs("state = 'done'", queue("/a/1.jpg", "ev-a", std::nullopt, "Alpha"));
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
  EXPECT_EQ(core::json::write_value(snapshot->events).dump(),
            R"([{"event_id":"ev-b","event_name":"Beta","completed":0,"failed":0,"total":1},)"
            R"({"event_id":"ev-a","event_name":"Alpha","completed":1,"failed":1,"total":4}])");
  ASSERT_EQ(snapshot->jobs.size(), 5u);
  EXPECT_EQ(snapshot->jobs[0].abs_path, "/b/1.jpg");
  EXPECT_EQ(snapshot->jobs[1].abs_path, "/a/1.jpg");
}

TEST_F(QueueTest, SummaryTakesTheNameOfTheEventsOldestLiveJob) {
  clock->set(at(9h));
  queue("/a/1.jpg", "ev-a");  // queued before names were kept
  clock->set(at(10h));
  queue("/a/2.jpg", "ev-a", std::nullopt, "Alpha");
  auto snapshot = catalog->queue_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->events.size(), 1u);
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
  set_jobs("pct = 'half'", queue("/a/2.jpg", "ev-a"));
  auto snapshot = catalog->queue_snapshot();
  ASSERT_FALSE(snapshot);
  EXPECT_TRUE(snapshot.error().is(core::AppError::Kind::Db));
}

}  // namespace
}  // namespace fennick::catalog::testing
