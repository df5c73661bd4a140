// The upload queue's rules: which enqueues make a job, which job the claim
// takes, how jobs move between states and how a restart repairs them.
#include <functional>
#include <map>
#include <stdexcept>

#include "catalog_fixture.hpp"
#include "platform/text/ids.hpp"

namespace fennick::catalog::testing {
namespace {

using JobsTest = CatalogTest;

// One row of the enqueue table: the first job gets first_album and is put in first_state, then the
// same path is queued again with second_event and second_album.
struct EnqueueCase {
  const char* label;
  const char* first_state;  // state the first job is put in before the second enqueue
  const char* second_event;
  std::optional<std::int64_t> first_album;
  std::optional<std::int64_t> second_album;
  // Whether the second enqueue must make a job of its own. It also sets the expected row count, 2
  // if true and 1 if false.
  bool queued;
};

// The cases run on the fixture's catalog, so a row of the table starts from a queue that holds
// only what the test puts there.
class EnqueueRules : public CatalogTest, public ::testing::WithParamInterface<EnqueueCase> {};

TEST_P(EnqueueRules, LiveJobOfSameFileEventAndAlbumBlocksASecond) {
  const EnqueueCase& c = GetParam();
  std::string first = queue("/shoot/a.jpg", "ev-1", c.first_album);
  // The state is written straight into the row, so a case can start from done or archived without
  // driving the job there through the catalog's own calls.
  set_jobs(std::string("state = '") + c.first_state + "'", first);

  // Size, batch and event name differ from the first import, so the asset check below can tell an
  // updated asset from one left as it was.
  auto second = catalog->enqueue_upload({.abs_path = "/shoot/a.jpg",
                                         .filename = "a.jpg",
                                         .ext = "jpg",
                                         .size_bytes = 2000,
                                         .event_id = c.second_event,
                                         .event_name = "Second",
                                         .batch_id = "batch-2",
                                         .album_id = c.second_album});
  ASSERT_TRUE(second) << second.error().to_string();
  // A blocked enqueue is a success that holds false, not an error, so a caller has to look at both
  // the result and the value inside it.
  EXPECT_EQ(*second, c.queued);
  EXPECT_EQ(value_of(*raw, "SELECT count(*) FROM upload_jobs"), c.queued ? "2" : "1");
  // The asset follows the latest import either way; its first event stays.
  EXPECT_EQ(rows_of(*raw, "SELECT count(*), size_bytes, batch_id, event_id FROM assets"),
            (std::vector<std::vector<std::string>>{{"1", "2000", "batch-2", "ev-1"}}));
}

// Pending, uploading, paused and failed jobs count as live and block a second one; done and
// archived jobs do not. Two missing albums count as the same album, which a plain SQL comparison
// of NULLs would not give, while album 7 against none differs in either order.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnqueueRules,
    ::testing::Values(
        EnqueueCase{"Pending", "pending", "ev-1", std::nullopt, std::nullopt, false},
        EnqueueCase{"Uploading", "uploading", "ev-1", std::nullopt, std::nullopt, false},
        EnqueueCase{"Paused", "paused", "ev-1", std::nullopt, std::nullopt, false},
        EnqueueCase{"Failed", "failed", "ev-1", std::nullopt, std::nullopt, false},
        EnqueueCase{"Done", "done", "ev-1", std::nullopt, std::nullopt, true},
        EnqueueCase{"Archived", "archived", "ev-1", std::nullopt, std::nullopt, true},
        EnqueueCase{"OtherEvent", "pending", "ev-2", std::nullopt, std::nullopt, true},
        EnqueueCase{"SameAlbum", "pending", "ev-1", 7, 7, false},
        EnqueueCase{"AlbumThenNone", "pending", "ev-1", 7, std::nullopt, true},
        EnqueueCase{"NoneThenAlbum", "pending", "ev-1", std::nullopt, 7, true},
        EnqueueCase{"OtherAlbum", "pending", "ev-1", 7, 8, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(JobsTest, NewJobIsPendingWithAVersionFourIdAndTheEnqueueTime) {
  clock->set(at(9h, 30min, 15s, 250ms));
  std::string id = queue("/shoot/a.jpg", "ev-1", 3, "Wedding");
  EXPECT_EQ(id.size(), 36u);
  // In the 36-character form of 8-4-4-4-12 digits, the third group starts at 8 + 1 + 4 + 1 = 14,
  // and its first digit is the UUID version.
  EXPECT_EQ(id[14], '4');
  // Both stamps come from the catalog's clock, and the 250 ms are written as exactly three
  // fraction digits. A new job has no due time at all, which the claim treats as ready.
  EXPECT_EQ(rows_of(*raw, "SELECT state, pct, error, retry_count, album_id, event_name,"
                          " next_attempt_at, s3_uploaded, created_at, updated_at FROM upload_jobs"),
            (std::vector<std::vector<std::string>>{
                {"pending", "0", "NULL", "0", "3", "Wedding", "NULL", "0",
                 "2024-01-02T09:30:15.250+00:00", "2024-01-02T09:30:15.250+00:00"}}));
}

TEST_F(JobsTest, ClaimPrefersTheEventWithFewestRunningUploadsThenTheOldest) {
  std::vector<std::string> a, b;
  for (int i = 0; i < 4; ++i) {
    // The clock moves before each enqueue so that no two jobs share a creation time; the age rule
    // then decides every tie without help from insertion order.
    clock->advance(1min);
    a.push_back(queue("/a/" + std::to_string(i) + ".jpg", "ev-a"));
  }
  for (int i = 0; i < 3; ++i) {
    clock->advance(1min);
    b.push_back(queue("/b/" + std::to_string(i) + ".jpg", "ev-b"));
  }
  // This gives ev-a one running upload against none for ev-b. As claims go on, the running counts
  // of A and B go 1/0, 1/1, 2/1, 2/2, 3/2, 3/3, and the smaller count, or the older job on a tie,
  // picks b0, a1, b1, a2, b2, a3.
  set_jobs("state = 'uploading'", a[0]);

  std::vector<std::string> claimed;
  while (true) {
    auto job = catalog->claim_next_job();
    ASSERT_TRUE(job) << job.error().to_string();
    // An empty optional inside a successful result means nothing is left to claim. The loop can
    // end because a claimed job is no longer pending.
    if (!*job) break;
    claimed.push_back((*job)->id);
  }
  // B has nothing running, so its oldest goes first although A's are older;
  // on a tie the older job wins.
  EXPECT_EQ(claimed, (std::vector<std::string>{b[0], a[1], b[1], a[2], b[2], a[3]}));
}

// One job of a claim case: queued at 09:MM, in the state and account given,
// due never set, or a retry due before, at or after the claim's 10:00.
struct JobSpec {
  // Also names the job's file, so labels must differ within a case: a repeated label in the same
  // event would meet the live job's duplicate rule and make no second row.
  const char* label;
  const char* event;
  int minute;
  const char* state = "pending";
  // Left empty, the column keeps the NULL that the enqueue wrote.
  const char* due = "";  // "", "past", "now" or "future"
  const char* account = "user-a";  // "" for a job of no account
};

// A claim case is a queue to build, the account to build it under and the exact order in which it
// must drain. Jobs that must be skipped are simply absent from the expected list.
struct ClaimCase {
  const char* name;
  const char* signed_in;  // "" when nobody is
  std::vector<JobSpec> jobs;
  std::vector<std::string> claimed;  // labels, in the order claims take them until none is left
};

// The fixture's clock stands still at 10:00 while a case runs, so which jobs are due is fixed by
// the table and does not shift between claims.
class ClaimOrder : public CatalogTest, public ::testing::WithParamInterface<ClaimCase> {};

// Claims until nothing is left: every claim marks its job running, so the
// counts the next claim weighs change as the queue drains.
TEST_P(ClaimOrder, FewestRunningPerEventThenOldestPerAccount) {
  const ClaimCase& c = GetParam();
  // Signing in comes before the rows are written because use_account takes over jobs that have no
  // owner; done later, it could overwrite the account_id a case sets up.
  if (*c.signed_in) {
    ASSERT_TRUE(catalog->use_account(c.signed_in));
  }
  // Claims hand back generated ids, which differ from run to run, so they are turned back into
  // labels before comparing.
  std::map<std::string, std::string> label_of;
  for (const JobSpec& job : c.jobs) {
    std::string id = queue(std::string("/card/") + job.label + ".jpg", job.event);
    label_of[id] = job.label;
    // The three times lie around the claim's 10:00: a minute before it, exactly on it and one
    // second after it.
    const std::map<std::string, TimePoint> due = {
        {"past", at(9h, 59min)}, {"now", at(10h)}, {"future", at(10h, 0min, 1s)}};
    // All rows are queued at the same clock time, so created_at is rewritten to give them their
    // ages: minute 3 becomes 09:03. Row order still follows the order of the case's list, which is
    // what settles equal times. NULL must stay outside the quotes, or it would be stored as a
    // text.
    std::string set = "state = '" + std::string(job.state) + "', created_at = '" +
                      text::rfc3339_utc(at(9h, std::chrono::minutes(job.minute))) + "', account_id = " +
                      (*job.account ? "'" + std::string(job.account) + "'" : std::string("NULL"));
    if (*job.due) set += ", next_attempt_at = '" + text::rfc3339_utc(due.at(job.due)) + "'";
    set_jobs(set, id);
  }
  std::vector<std::string> claimed;
  // Allows one call more than there are jobs, since the last one has to come back empty: three
  // jobs give at most four calls. If claims kept returning the same job, the loop would still end
  // and the comparison would fail instead of the test hanging.
  for (std::size_t guard = 0; guard <= c.jobs.size(); ++guard) {
    auto job = catalog->claim_next_job();
    ASSERT_TRUE(job) << job.error().to_string();
    if (!*job) break;
    claimed.push_back(label_of[(*job)->id]);
  }
  EXPECT_EQ(claimed, c.claimed);
}

// In FewestRunningBeatsOlder the events a, b and c start with 2, 0 and 1 running. b1 goes first
// and brings b to 1, level with c, whose own c1 is the only pending job left in those two events;
// then a1 and a2 follow by age. The running rows are dated 09:00, older than anything else, so a
// claim that ignored state would take them first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimOrder,
    ::testing::Values(
        ClaimCase{"OldestFirstInOneEvent", "user-a",
                  {{"c", "ev", 3}, {"a", "ev", 1}, {"b", "ev", 2}},
                  {"a", "b", "c"}},
        ClaimCase{"EqualTimesInInsertionOrder", "user-a",
                  {{"x", "ev", 1}, {"y", "ev", 1}, {"z", "ev", 1}},
                  {"x", "y", "z"}},
        // Each claim adds a running job to its event, so two events take turns,
        // the older job first whenever both have as many running.
        ClaimCase{"EventsTakeTurns", "user-a",
                  {{"a1", "ev-a", 1}, {"a2", "ev-a", 2}, {"a3", "ev-a", 3}, {"b1", "ev-b", 4}, {"b2", "ev-b", 5}},
                  {"a1", "b1", "a2", "b2", "a3"}},
        ClaimCase{"FewestRunningBeatsOlder", "user-a",
                  {{"run1", "ev-a", 0, "uploading"}, {"run2", "ev-a", 0, "uploading"}, {"a1", "ev-a", 1},
                   {"a2", "ev-a", 2}, {"b1", "ev-b", 5}, {"c1", "ev-c", 6}, {"run3", "ev-c", 0, "uploading"}},
                  {"b1", "c1", "a1", "a2"}},
        // Three events with one running each: the oldest due job among them.
        ClaimCase{"TieOnRunningGoesToTheOldestJob", "user-a",
                  {{"ra", "ev-a", 0, "uploading"}, {"rb", "ev-b", 0, "uploading"}, {"rc", "ev-c", 0, "uploading"},
                   {"a", "ev-a", 7}, {"b", "ev-b", 3}, {"c", "ev-c", 5}},
                  {"b", "c", "a"}},
        ClaimCase{"RetryNotYetDueIsSkipped", "user-a",
                  {{"later", "ev", 1, "pending", "future"}, {"fresh", "ev", 2}},
                  {"fresh"}},
        // A retry whose time came keeps its place by age, before younger fresh jobs.
        ClaimCase{"DueRetryKeepsItsAge", "user-a",
                  {{"fresh2", "ev", 4}, {"retry", "ev", 1, "pending", "past"}, {"fresh1", "ev", 2},
                   {"atnow", "ev", 3, "pending", "now"}},
                  {"retry", "fresh1", "atnow", "fresh2"}},
        // An event whose waiting jobs are none of them due has no claim to make,
        // however few it runs.
        ClaimCase{"EventWithNothingDueIsPassedOver", "user-a",
                  {{"wait", "ev-a", 1, "pending", "future"}, {"rb", "ev-b", 0, "uploading"},
                   {"rb2", "ev-b", 0, "uploading"}, {"b", "ev-b", 2}},
                  {"b"}},
        ClaimCase{"OnlyPendingJobsAreClaimed", "user-a",
                  {{"paused", "ev", 1, "paused"}, {"failed", "ev", 2, "failed"}, {"done", "ev", 3, "done"},
                   {"archived", "ev", 4, "archived"}, {"pending", "ev", 5}},
                  {"pending"}},
        ClaimCase{"AnotherAccountsJobsWait", "user-a",
                  {{"theirs", "ev", 1, "pending", "", "user-b"}, {"mine", "ev", 2},
                   {"theirs2", "ev-b", 0, "pending", "", "user-b"}},
                  {"mine"}},
        ClaimCase{"NobodySignedInClaimsOnlyJobsOfNoAccount", "",
                  {{"owned", "ev", 1, "pending", "", "user-a"}, {"none", "ev", 2, "pending", "", ""}},
                  {"none"}},
        ClaimCase{"NothingDueClaimsNothing", "user-a",
                  {{"a", "ev-a", 1, "pending", "future"}, {"b", "ev-b", 2, "pending", "future"},
                   {"run", "ev-c", 0, "uploading"}},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobsTest, JobsWithEqualTimesAreClaimedInInsertionOrder) {
  std::vector<std::string> ids;
  // The clock is not moved between these, so all three share one creation time. The paths are out
  // of alphabetical order, so sorting by path would give a different result.
  for (const char* path : {"/s/c.jpg", "/s/a.jpg", "/s/b.jpg"}) ids.push_back(queue(path, "ev"));
  for (const auto& expected : ids) {
    auto job = catalog->claim_next_job();
    ASSERT_TRUE(job && *job);
    EXPECT_EQ((*job)->id, expected);
  }
}

TEST_F(JobsTest, JobIsClaimedOnlyOnceItsDueTimeIsReached) {
  std::string id = queue("/s/a.jpg", "ev");
  // One second past the fixture's 10:00, so the first claim comes too early and the second, after
  // a one-second step, falls exactly on the due time.
  set_jobs("next_attempt_at = '" + text::rfc3339_utc(at(10h, 0min, 1s)) + "'", id);

  auto early = catalog->claim_next_job();
  ASSERT_TRUE(early);
  // Waiting is not an error: the claim succeeds, holds no job and leaves the row pending, so it
  // can simply be asked again later.
  EXPECT_FALSE(*early);
  EXPECT_EQ(job_column(id, "state"), "pending");

  clock->advance(1s);  // a due time equal to now is due
  auto due = catalog->claim_next_job();
  ASSERT_TRUE(due && *due);
  EXPECT_EQ((*due)->id, id);
}

// A path whose bytes are not UTF-8: the job opens the bytes and shows the text.
TEST_F(JobsTest, ClaimHandsOverThePathsBytesToOpenAndItsTextToShow) {
  // The lone byte 0xE9 is not valid UTF-8, so the text fields carry the replacement character in
  // its place. That text no longer names the real file, which is why fs_path has to carry the
  // original bytes beside it.
  auto queued = catalog->enqueue_upload({.abs_path = "/s/caf\uFFFD.jpg",
                                         .filename = "caf\uFFFD.jpg",
                                         .ext = "jpg",
                                         .size_bytes = 1000,
                                         .event_id = "ev",
                                         .batch_id = "batch-1",
                                         .fs_path = "/s/caf\xe9.jpg"});
  ASSERT_TRUE(queued && *queued);
  auto job = catalog->claim_next_job();
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->path, "/s/caf\xe9.jpg");
  EXPECT_EQ((*job)->abs_path, "/s/caf\uFFFD.jpg");
}

TEST_F(JobsTest, ClaimMarksTheRowAndHandsOverItsResumeData) {
  std::string id = queue("/s/a.jpg", "ev", 4);
  // Leftovers of an earlier attempt. The claim must clear the error and reset the percentage, but
  // hand on the retry count as it is.
  set_jobs("error = 'old failure', pct = 30, retry_count = 2", id);
  ASSERT_TRUE(catalog->set_job_media(id, 991, 20));
  ASSERT_TRUE(catalog->mark_bytes_uploaded(id));
  // This call also sets parts_uploaded, which the claim reports as true below.
  ASSERT_TRUE(catalog->save_multipart_progress(id, "up-1", "[[1,\"e1\"]]"));

  // Five microseconds need six fraction digits, so the stamp must end in .000005 and not be cut to
  // milliseconds.
  clock->set(at(11h, 0min, 0s, 5us));
  auto job = catalog->claim_next_job();
  ASSERT_TRUE(job && *job);
  const ClaimedJob& c = **job;
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(c.event_id, "ev");
  EXPECT_EQ(c.path, "/s/a.jpg");
  EXPECT_EQ(c.abs_path, "/s/a.jpg");
  EXPECT_EQ(c.filename, "a.jpg");
  EXPECT_EQ(c.ext, "jpg");
  EXPECT_EQ(c.album_id, 4);
  EXPECT_EQ(c.media_id, 991);
  // Claiming does not add to the count; scheduling a retry or retrying by hand does.
  EXPECT_EQ(c.retry_count, 2u);
  EXPECT_TRUE(c.s3_uploaded);
  EXPECT_EQ(c.mp_upload_id, "up-1");
  EXPECT_EQ(c.mp_parts, "[[1,\"e1\"]]");
  EXPECT_TRUE(c.parts_uploaded);
  // The percentage starts again at 5, whatever the last attempt had reached (30 here), and the old
  // error is gone as soon as the job runs.
  EXPECT_EQ(rows_of(*raw, "SELECT state, pct, error, updated_at FROM upload_jobs"),
            (std::vector<std::vector<std::string>>{
                {"uploading", "5", "NULL", "2024-01-02T11:00:00.000005+00:00"}}));
}

TEST_F(JobsTest, ClaimOfARowWithAWrongTypeFailsAndChangesNothing) {
  std::string id = queue("/s/a.jpg", "ev");
  // SQLite keeps a text that is not a number as text even in an integer column, so this row can be
  // stored but not read back as a count.
  set_jobs("retry_count = 'many'", id);
  auto job = catalog->claim_next_job();
  ASSERT_FALSE(job);
  EXPECT_TRUE(job.error().is(core::AppError::Kind::Db));
  EXPECT_EQ(job.error().to_string(),
            "database error: invalid column type text at index 7 (retry_count), expected integer");
  // A claim that fails while reading the row must not leave it marked as running, or the job would
  // stay in uploading with nobody working on it until a recovery.
  EXPECT_EQ(job_column(id, "state"), "pending");
}

TEST_F(JobsTest, NegativeRetryCountReadsAsZero) {
  std::string id = queue("/s/a.jpg", "ev");
  // The count is handed over as an unsigned number; converted without a floor, -4 would turn into
  // a huge count instead of 0.
  set_jobs("retry_count = -4", id);
  auto job = catalog->claim_next_job();
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->retry_count, 0u);
}

// Recovery puts each uploading job back to pending and clears its due time. What else it keeps
// depends on the row: stored bytes, finished parts or an open multipart upload keep the media id
// and percentage, while a job with none of these loses both and starts over.
TEST_F(JobsTest, RecoveryKeepsStoredBytesAndRestartsEverythingElse) {
  std::string stored = queue("/s/stored.jpg", "ev");
  std::string parts = queue("/s/parts.mov", "ev");
  std::string nothing = queue("/s/nothing.jpg", "ev");
  std::string open = queue("/s/open.mov", "ev");
  std::string waiting = queue("/s/waiting.jpg", "ev");
  // The due time is a text no clock would write, so the NULL expected below proves that it was
  // cleared and not merely absent.
  set_jobs("state = 'uploading', media_id = 11, s3_uploaded = 1, pct = 85, error = 'e',"
           " retry_count = 1, next_attempt_at = 'x'", stored);
  set_jobs("state = 'uploading', media_id = 12, parts_uploaded = 1, mp_upload_id = 'u',"
           " mp_parts = 'p', pct = 95", parts);
  // It has a media id and half its progress, but no record of any bytes that arrived, so there is
  // nothing to resume from.
  set_jobs("state = 'uploading', media_id = 13, pct = 50, error = 'e2', retry_count = 3", nothing);
  // Parts on record of an upload still open: the next attempt sends only the others.
  set_jobs("state = 'uploading', media_id = 14, mp_upload_id = 'u2', mp_parts = '[[1,\"e\"]]',"
           " mp_part_size = 5, mp_file_size = 9, pct = 57", open);

  clock->set(at(12h));
  auto recovered = catalog->recover_interrupted_jobs();
  ASSERT_TRUE(recovered);
  // The four uploading jobs are counted; the pending one is not, and its stamp below still reads
  // 10:00.
  EXPECT_EQ(*recovered, 4u);
  const std::string query =
      "SELECT state, media_id, s3_uploaded, parts_uploaded, mp_upload_id, mp_parts, pct, error,"
      " retry_count, next_attempt_at, updated_at FROM upload_jobs WHERE id = '";
  const std::string now = "2024-01-02T12:00:00+00:00";
  EXPECT_EQ(rows_of(*raw, query + stored + "'")[0],
            (std::vector<std::string>{"pending", "11", "1", "0", "NULL", "NULL", "85", "e", "1",
                                      "NULL", now}));
  EXPECT_EQ(rows_of(*raw, query + parts + "'")[0],
            (std::vector<std::string>{"pending", "12", "0", "1", "u", "p", "95", "NULL", "0",
                                      "NULL", now}));
  // Only the media id and the percentage are dropped. The error and the three retries stay, so an
  // interruption does not wipe the job's failure history.
  EXPECT_EQ(rows_of(*raw, query + nothing + "'")[0],
            (std::vector<std::string>{"pending", "NULL", "0", "0", "NULL", "NULL", "0", "e2", "3",
                                      "NULL", now}));
  EXPECT_EQ(rows_of(*raw, query + open + "'")[0],
            (std::vector<std::string>{"pending", "14", "0", "0", "u2", "[[1,\"e\"]]", "57", "NULL", "0",
                                      "NULL", now}));
  EXPECT_EQ(job_column(open, "mp_part_size"), "5");
  EXPECT_EQ(job_column(waiting, "updated_at"), "2024-01-02T10:00:00+00:00");
}

TEST_F(JobsTest, RetryLaterKeepsResumeDataAndSetsTheDueTime) {
  std::string id = queue("/s/a.jpg", "ev");
  set_jobs("state = 'uploading', pct = 50, retry_count = 1", id);
  ASSERT_TRUE(catalog->set_job_media(id, 77, 20));
  ASSERT_TRUE(catalog->save_multipart_progress(id, "up", "parts"));

  clock->set(at(13h, 0min, 0s, 500ms));
  // The due time is the clock's now plus the delay: 13:00:00.500 + 30 s = 13:00:30.500. The retry
  // count goes from 1 to 2 and the percentage to 0, while the media id and the multipart record
  // stay for the next attempt.
  ASSERT_TRUE(catalog->schedule_job_retry(id, "transient: reset", 30s));
  EXPECT_EQ(rows_of(*raw, "SELECT state, pct, error, retry_count, next_attempt_at, media_id,"
                          " mp_upload_id, mp_parts, parts_uploaded FROM upload_jobs")[0],
            (std::vector<std::string>{"pending", "0", "transient: reset", "2",
                                      "2024-01-02T13:00:30.500+00:00", "77", "up", "parts", "1"}));
}

// Each queue command's statement, by the states it moves.
struct MoveCase {
  const char* label;
  // Gets the ids in queue order, so a case can aim at one job by its index; commands for the whole
  // queue ignore them. The result is the number of rows the command moved.
  std::function<Result<std::uint64_t>(Catalog&, const std::vector<std::string>&)> run;
  std::uint64_t rows;
  // The states of all seven jobs in insertion order, listing the untouched ones too, so a command
  // that moves too much fails as surely as one that moves too little.
  std::vector<std::string> states_after;
};

// Each command meets the same seven jobs, so the rows of the table can be compared with one
// another directly.
class StateMoves : public CatalogTest, public ::testing::WithParamInterface<MoveCase> {};

// Jobs 0..5 in ev-1 as pending, uploading, paused, failed, done, archived; job 6 done in ev-2.
TEST_P(StateMoves, MoveOnlyTheStatesTheyName) {
  const MoveCase& c = GetParam();
  std::vector<std::string> ids;
  const char* states[] = {"pending", "uploading", "paused", "failed", "done", "archived", "done"};
  for (int i = 0; i < 7; ++i) {
    // The done job in the second event is there to tell a clear limited to one event from a clear
    // of everything.
    ids.push_back(queue("/s/" + std::to_string(i) + ".jpg", i < 6 ? "ev-1" : "ev-2"));
    set_jobs(std::string("state = '") + states[i] + "', error = 'e', pct = 40", ids.back());
  }
  // The jobs were queued at 10:00, so a stamp of 14:00 can only come from the command under test.
  clock->set(at(14h));
  auto rows = c.run(*catalog, ids);
  ASSERT_TRUE(rows) << rows.error().to_string();
  EXPECT_EQ(*rows, c.rows);
  std::vector<std::string> after;
  // Sorting by rowid gives insertion order, so position i in the result is job i.
  for (auto& row : rows_of(*raw, "SELECT state FROM upload_jobs ORDER BY rowid")) after.push_back(row[0]);
  EXPECT_EQ(after, c.states_after);
  // Only moved jobs carry the new stamp.
  EXPECT_EQ(value_of(*raw, "SELECT count(*) FROM upload_jobs WHERE updated_at = '" +
                               text::rfc3339_utc(at(14h)) + "'"),
            std::to_string(c.rows));
}

// A command aimed at a job in the wrong state succeeds with 0 rows, as when archiving the
// uploading job or retrying the paused one. Archiving an already archived job still counts 1,
// because the row is written again. Resume also frees the job that was paused from the start,
// since nothing records who paused it.
INSTANTIATE_TEST_SUITE_P(
    Commands, StateMoves,
    ::testing::Values(
        MoveCase{"ArchiveDone", [](Catalog& c, auto&) { return c.archive_done_jobs(); }, 2,
                 {"pending", "uploading", "paused", "failed", "archived", "archived", "archived"}},
        MoveCase{"Pause", [](Catalog& c, auto&) { return c.pause_pending_jobs(); }, 1,
                 {"paused", "uploading", "paused", "failed", "done", "archived", "done"}},
        MoveCase{"Resume", [](Catalog& c, auto&) { return c.resume_paused_jobs(); }, 1,
                 {"pending", "uploading", "pending", "failed", "done", "archived", "done"}},
        MoveCase{"ClearCompletedOfOneEvent",
                 [](Catalog& c, auto&) { return c.clear_completed_jobs("ev-2"); }, 1,
                 {"pending", "uploading", "paused", "failed", "done", "archived", "archived"}},
        MoveCase{"ClearCompletedOfAll",
                 [](Catalog& c, auto&) { return c.clear_completed_jobs(std::nullopt); }, 2,
                 {"pending", "uploading", "paused", "failed", "archived", "archived", "archived"}},
        MoveCase{"ArchiveUploadingJob",
                 [](Catalog& c, auto& ids) { return c.archive_job(ids[1]); }, 0,
                 {"pending", "uploading", "paused", "failed", "done", "archived", "done"}},
        MoveCase{"ArchiveFailedJob", [](Catalog& c, auto& ids) { return c.archive_job(ids[3]); },
                 1, {"pending", "uploading", "paused", "archived", "done", "archived", "done"}},
        MoveCase{"ArchiveArchivedJobStampsItAgain",
                 [](Catalog& c, auto& ids) { return c.archive_job(ids[5]); }, 1,
                 {"pending", "uploading", "paused", "failed", "done", "archived", "done"}},
        MoveCase{"RetryJobThatIsNotFailed",
                 [](Catalog& c, auto& ids) { return c.retry_failed_job(ids[2]); }, 0,
                 {"pending", "uploading", "paused", "failed", "done", "archived", "done"}},
        MoveCase{"RetryFailedJob",
                 [](Catalog& c, auto& ids) { return c.retry_failed_job(ids[3]); }, 1,
                 {"pending", "uploading", "paused", "pending", "done", "archived", "done"}},
        MoveCase{"RetryAllFailed", [](Catalog& c, auto&) { return c.retry_all_failed_jobs(); },
                 1, {"pending", "uploading", "paused", "pending", "done", "archived", "done"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(JobsTest, ManualRetryClearsTheFailureAndCountsLikeAnAutomaticOne) {
  std::string id = queue("/s/a.jpg", "ev");
  // The due time lies years ahead, so unless the retry clears it, the job would go back to pending
  // and still not be claimable. The media id and s3_uploaded must survive, so that the next
  // attempt can build on the bytes already stored.
  set_jobs("state = 'failed', error = 'backend 500: x', pct = 0, retry_count = 4,"
           " next_attempt_at = '2030-01-01T00:00:00+00:00', media_id = 5, s3_uploaded = 1", id);
  auto rows = catalog->retry_failed_job(id);
  ASSERT_TRUE(rows && *rows == 1);
  EXPECT_EQ(rows_of(*raw, "SELECT state, error, pct, retry_count, next_attempt_at, media_id,"
                          " s3_uploaded FROM upload_jobs")[0],
            (std::vector<std::string>{"pending", "NULL", "0", "5", "NULL", "5", "1"}));
}

TEST_F(JobsTest, PauseAndResumeKeepTheDueTime) {
  std::string id = queue("/s/a.jpg", "ev");
  // Five minutes after the fixture's now: a job waiting out a retry delay. If pausing or resuming
  // dropped this time, the pair would let the job run before its delay was over.
  set_jobs("next_attempt_at = '2024-01-02T10:05:00+00:00'", id);
  ASSERT_TRUE(catalog->pause_pending_jobs());
  ASSERT_TRUE(catalog->resume_paused_jobs());
  EXPECT_EQ(job_column(id, "next_attempt_at"), "2024-01-02T10:05:00+00:00");
}

TEST_F(JobsTest, ProgressUpdatesStampTheJobAndIgnoreUnknownIds) {
  std::string id = queue("/s/a.jpg", "ev");
  clock->set(at(15h));
  // The setter does not check the range, so a reader of the column cannot count on a value of at
  // most 100.
  ASSERT_TRUE(catalog->set_job_state(id, "uploading", 200, std::nullopt));
  EXPECT_EQ(job_column(id, "pct"), "200");  // stored as given; the queue list clamps it
  ASSERT_TRUE(catalog->set_job_state(id, "failed", 0, "network error: reset"));
  ASSERT_TRUE(catalog->set_job_duplicate(id, true));
  ASSERT_TRUE(catalog->clear_multipart_progress(id));
  EXPECT_EQ(rows_of(*raw, "SELECT state, pct, error, duplicate, parts_uploaded, updated_at"
                          " FROM upload_jobs")[0],
            (std::vector<std::string>{"failed", "0", "network error: reset", "1", "0",
                                      "2024-01-02T15:00:00+00:00"}));
  // An update that matches no row still succeeds, so a caller cannot learn from the result whether
  // the job exists.
  EXPECT_TRUE(catalog->set_job_state("no-such-job", "done", 100, std::nullopt));
  EXPECT_TRUE(catalog->set_job_media("no-such-job", 1, 20));
}

// Texts with no fraction and with 3, 6 or 9 digits compare as text in time
// order, which the queue's order and the due test rely on.
TEST_F(JobsTest, MixedPrecisionTimeTextsOrderAsTheTimesTheyStandFor) {
  // The text order works because '+' sorts before '.' and before every digit. So "05+00:00" comes
  // before "05.120+00:00", and "05.120+00:00" before "05.120500+00:00", just as the times do.
  // Dropping the fraction in any other way, or ending the texts with 'Z', would break this.
  std::vector<TimePoint> times = {
      at(10h, 0min, 5s),        at(10h, 0min, 5s, 120ms), at(10h, 0min, 5s, 120500us),
      at(10h, 0min, 5s, 120500100ns), at(10h, 0min, 5s, 121ms), at(10h, 0min, 6s),
      at(10h, 0min, 4s, 999999999ns), at(10h, 0min, 5s, 1ns),   at(10h, 0min, 5s, 100us),
  };
  EXPECT_EQ(text::rfc3339_utc(times[0]), "2024-01-02T10:00:05+00:00");
  EXPECT_EQ(text::rfc3339_utc(times[1]), "2024-01-02T10:00:05.120+00:00");
  EXPECT_EQ(text::rfc3339_utc(times[2]), "2024-01-02T10:00:05.120500+00:00");
  EXPECT_EQ(text::rfc3339_utc(times[3]), "2024-01-02T10:00:05.120500100+00:00");

  // Queue in this jumbled order; the list must come back in time order.
  std::map<TimePoint, std::string> by_time;
  // The clock jumps back and forth here, so insertion order and time order differ and the list
  // cannot pass by returning rows as they were stored.
  for (std::size_t i = 0; i < times.size(); ++i) {
    clock->set(times[i]);
    by_time[times[i]] = queue("/t/" + std::to_string(i) + ".jpg", "ev");
  }
  auto jobs = catalog->list_jobs();
  ASSERT_TRUE(jobs);
  std::vector<std::string> listed, expected;
  for (auto& job : *jobs) listed.push_back(job.id);
  // The map is keyed by time point, so walking it gives the ids in true time order without relying
  // on the texts under test.
  for (auto& [time, id] : by_time) expected.push_back(id);
  EXPECT_EQ(listed, expected);

  // A due time with more digits than now is still in the future.
  ASSERT_TRUE(catalog->pause_pending_jobs());
  // With the nine jobs above paused, this is the only pending one. Otherwise the claim would
  // return one of them and the due test would show nothing.
  std::string retry = queue("/t/retry.jpg", "ev");
  set_jobs("next_attempt_at = '2024-01-02T10:00:05.120500+00:00'", retry);
  // Now reads "05.120+00:00" against a due time of "05.120500+00:00". They first differ at '+'
  // against '5', so the due time is the greater text and the job waits.
  clock->set(at(10h, 0min, 5s, 120ms));
  auto early = catalog->claim_next_job();
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
  // One nanosecond past the due time, now has nine digits and the due time six: '+' against '0'
  // makes the due time the smaller text, so the job is ready.
  clock->set(at(10h, 0min, 5s, 120500001ns));
  auto due = catalog->claim_next_job();
  ASSERT_TRUE(due && *due);
}

// A clock that can be made to fail, standing in for a fault in the program
// while an operation holds the lock.
class FaultyClock : public runtime::Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    // Thrown from inside the operation that asks for the time, which is how the test gets an
    // exception to leave the catalog midway.
    if (fail) throw std::runtime_error("clock fault");
    return at(10h);
  }
  bool fail = false;
};

TEST(CatalogLock, FaultInsideAnOperationPoisonsEveryLaterOne) {
  TempDir dir;
  // The test keeps its own pointer to the clock it hands to the catalog, so it can switch the
  // fault on and off between calls.
  auto clock = std::make_shared<FaultyClock>();
  auto opened = open_catalog(dir.path() / "catalog.sqlite", {.clock = clock});
  ASSERT_TRUE(opened);
  Catalog& catalog = **opened;
  ASSERT_TRUE(catalog.archive_done_jobs());

  clock->fail = true;
  // The fault reaches the caller as the original exception and is not turned into an error result.
  // Archiving is used because it needs the clock to stamp the rows it moves.
  EXPECT_THROW((void)catalog.archive_done_jobs(), std::runtime_error);
  clock->fail = false;
  // The clock works again by now, so this failure comes from the earlier fault alone. Other
  // operations are refused too, not just the one that threw.
  EXPECT_THROW((void)catalog.list_jobs(), CatalogPoisoned);
  try {
    (void)catalog.list_staged("ev");
    FAIL() << "expected the catalog to stay poisoned";
  } catch (const CatalogPoisoned& e) {
    EXPECT_STREQ(e.what(), "catalog mutex poisoned");
  }
}

}  // namespace
}  // namespace fennick::catalog::testing

namespace fennick::catalog::testing {
namespace {

// One catalog, two accounts: each sees, runs, retries and clears only its own
// jobs; the other's wait untouched. Jobs without an owner go to the first
// account that signs in, once.
TEST_F(JobsTest, TheQueueBelongsToTheAccountThatFilledIt) {
  std::string unowned = queue("/s/before.jpg", "ev");  // queued before anyone signed in
  // The value is the number of ownerless jobs the account took over, here the one queued before
  // the sign-in.
  ASSERT_EQ(catalog->use_account("user-a").value(), 1u);
  std::string failed = queue("/s/a.jpg", "ev");
  std::string done = queue("/s/b.jpg", "ev");
  set_jobs("state = 'failed', error = 'e'", failed);
  set_jobs("state = 'done'", done);

  ASSERT_EQ(catalog->use_account("user-b").value(), 0u);  // nothing left to adopt
  EXPECT_TRUE(catalog->list_jobs()->empty());
  EXPECT_TRUE(catalog->queue_snapshot()->events.empty());
  EXPECT_EQ(catalog->queue_snapshot()->totals.total, 0u);
  EXPECT_EQ(catalog->list_event_jobs("ev")->size(), 0u);
  // The adopted job is still pending and due, so only its owner keeps this claim from taking it.
  EXPECT_FALSE(*catalog->claim_next_job());
  EXPECT_EQ(catalog->retry_all_failed_jobs().value(), 0u);
  // Knowing a job's id is not enough: the commands that take one check the owner as well and
  // report 0 rows.
  EXPECT_EQ(catalog->retry_failed_job(failed).value(), 0u);
  EXPECT_EQ(catalog->clear_completed_jobs(std::nullopt).value(), 0u);
  EXPECT_EQ(catalog->clear_completed_jobs("ev").value(), 0u);
  EXPECT_EQ(catalog->archive_job(failed).value(), 0u);
  EXPECT_EQ(catalog->pause_pending_jobs().value(), 0u);
  // The same file queued by this account is a job of its own.
  std::string own = queue("/s/a.jpg", "ev");
  // The pending job of user-a is older and in the same event, yet this account's own job is the
  // one claimed.
  auto claimed = catalog->claim_next_job();
  ASSERT_TRUE(claimed && *claimed);
  EXPECT_EQ((*claimed)->id, own);

  ASSERT_TRUE(catalog->use_account("user-a"));
  EXPECT_EQ(job_column(failed, "state"), "failed");
  EXPECT_EQ(job_column(done, "state"), "done");
  EXPECT_EQ(job_column(unowned, "account_id"), "user-a");
  auto listed = catalog->list_jobs();
  // The adopted job and the two that user-a queued, whatever their state; the copy of a.jpg queued
  // by user-b is not listed.
  ASSERT_EQ(listed->size(), 3u);
  // The progress the page is sent counts this account's jobs only; the other's running job is not among them.
  auto snapshot = catalog->queue_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->totals.total, 3u);
  EXPECT_EQ(snapshot->totals.failed, 1u);
  EXPECT_EQ(snapshot->totals.done, 1u);
  // The adopted job, still pending: nothing user-b did has moved it.
  EXPECT_EQ(snapshot->totals.queued, 1u);
  // Empty although the totals count three, so this is not the full list of the account's jobs;
  // list_jobs gives that.
  EXPECT_TRUE(snapshot->jobs.empty());
  ASSERT_EQ(snapshot->events.size(), 1u);
  EXPECT_EQ(snapshot->events[0].total, 3u);
  // The same two calls returned 0 for user-b. Here each finds its one row: the failed job goes
  // back to pending and the done one is archived.
  EXPECT_EQ(catalog->retry_all_failed_jobs().value(), 1u);
  EXPECT_EQ(catalog->clear_completed_jobs(std::nullopt).value(), 1u);
  EXPECT_EQ(job_column(own, "state"), "uploading");  // user-b's, untouched
}

}  // namespace
}  // namespace fennick::catalog::testing
