// Every multipart upload the program gives up is aborted once, with the
// stand-in's open uploads counted: on every road that abandons one, and
// later, with its own account, when the abort could not go at once.
#include <filesystem>
#include <future>

#include "upload/dispatcher.hpp"
#include "upload/aborts.hpp"
#include "upload/upload_fixture.hpp"

namespace fennick::upload::testing {
namespace {

class AbortTest : public UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    UploadOptions options = test_options();
    options.part_concurrency = 1;
    options.multipart_threshold = 2 * MiB;
    make_engine(options);
    storage().part_size = 1 * MiB;
    ASSERT_TRUE(catalog->use_account(user.id));
  }

  // A job whose parts are all stored and whose completion failed for a
  // while: it waits to retry the completion with its upload open.
  std::string waiting_at_completion(const std::string& name) {
    auto id = import_file(write_file(name, 3 * MiB));
    server.fault("POST", "/events/[^/]+/media/multipart/[0-9]+/complete", {.status = 503, .body = "{}", .times = 1});
    start_job(id).get();
    EXPECT_EQ(job(id).state, "pending");
    EXPECT_EQ(column(id, "parts_uploaded"), "1");
    EXPECT_EQ(storage().open_uploads().size(), 1u);
    return id;
  }
  int recorded_aborts() {
    int n = -1;
    auto db = catalog::sql::Database::open(folder.path() / "catalog.sqlite");
    (void)db->query_first("SELECT COUNT(*) FROM pending_aborts", [&](const catalog::sql::Statement& row) {
      n = static_cast<int>(*row.int64(0));
      return core::Result<int>(0);
    });
    return n;
  }
  std::size_t abort_requests() {
    return requests_matching("POST", "/events/[^/]+/media/multipart/[0-9]+/abort").size();
  }
};

TEST_F(AbortTest, EveryUploadGivenUpIsAbortedOnce) {
  struct Case {
    std::string name;
    std::function<std::string()> give_up;  // gives the job
    std::string state;                     // the job's after it
  } cases[] = {
      {"the file deleted during the parts",
       [&] {
         const std::string path = write_file("gone.mp4", 3 * MiB);
         auto id = import_file(path);
         storage().hold_part_puts_after(1);
         auto running = start_job(id);
         EXPECT_TRUE(wait_until([&] {
           std::lock_guard lock(storage().mutex);
           return storage().active_part_puts == 1;
         }));
         std::filesystem::remove(path);
         storage().release_part_puts();
         running.get();
         EXPECT_TRUE(job(id).error.value_or("").starts_with("io error: No such file or directory"))
             << job(id).error.value_or("");
         return id;
       },
       "failed"},
      {"removed while waiting to retry its completion",
       [&] {
         auto id = waiting_at_completion("wait.mp4");
         EXPECT_EQ(catalog->archive_job(id).value_or(0), 1u);
         send_due_aborts(engine);
         return id;
       },
       "archived"},
      {"a failed job cleared",
       [&] {
         auto id = waiting_at_completion("failed.mp4");
         EXPECT_TRUE(catalog->set_job_state(id, catalog::kFailed, 0, "backend 503: {}"));
         EXPECT_EQ(catalog->archive_job(id).value_or(0), 1u);
         send_due_aborts(engine);
         return id;
       },
       "archived"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int aborts_before = storage().total_aborts();
    auto id = c.give_up();
    EXPECT_EQ(column(id, "state"), c.state);
    EXPECT_TRUE(storage().open_uploads().empty());
    EXPECT_EQ(storage().total_aborts() - aborts_before, 1);
    EXPECT_EQ(recorded_aborts(), 0);
    EXPECT_EQ(column(id, "mp_upload_id"), "NULL");
    send_due_aborts(engine);  // nothing is sent twice
    EXPECT_EQ(storage().total_aborts() - aborts_before, 1);
  }
}

TEST_F(AbortTest, ACreateAnswerThatDoesNotDecodeAbortsTheUploadItNamed) {
  for (std::string count : {"4294967296", "-1"}) {
    SCOPED_TRACE(count);
    server.clear_requests();
    auto id = import_file(write_file("plan" + count + ".mp4", 3 * MiB));
    server.fault("POST", "/events/[^/]+/media/multipart/create",
                 {.status = 200,
                  .body = R"({"media_id":77,"upload_id":"mpu-x","part_size":1048576,"part_count":)" + count + "}",
                  .times = 1});
    start_job(id).get();
    EXPECT_EQ(job(id).state, "failed");
    EXPECT_TRUE(job(id).error.value_or("").starts_with("the service's multipart plan cannot be used"))
        << job(id).error.value_or("");
    auto aborts = requests_matching("POST", "/events/[^/]+/media/multipart/77/abort");
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].body, R"({"upload_id":"mpu-x"})");
    EXPECT_EQ(recorded_aborts(), 0);  // the service answered: nothing more to do
  }
}

// An abort that cannot go now (no session, the service down) stays on
// record and goes later, only with the account that created the upload.
TEST_F(AbortTest, AnAbortThatCannotGoNowStaysRecordedAndGoesLaterWithItsAccount) {
  auto id = waiting_at_completion("later.mp4");
  client->clear_session();
  ASSERT_EQ(catalog->archive_job(id).value_or(0), 1u);
  send_due_aborts(engine);
  EXPECT_EQ(abort_requests(), 0u);  // no session: nothing sent
  EXPECT_EQ(recorded_aborts(), 1);

  sign_in();
  server.fault("POST", "/events/[^/]+/media/multipart/[0-9]+/abort", {.status = 503, .body = "{}", .times = 1});
  send_due_aborts(engine);
  EXPECT_EQ(abort_requests(), 1u);
  EXPECT_EQ(recorded_aborts(), 1);
  EXPECT_EQ(storage().open_uploads().size(), 1u);
  send_due_aborts(engine);  // not due yet
  EXPECT_EQ(abort_requests(), 1u);

  clock->advance(std::chrono::minutes(10));
  ASSERT_TRUE(catalog->use_account("someone-else"));
  send_due_aborts(engine);  // another account's queue: not its abort to send
  EXPECT_EQ(abort_requests(), 1u);

  ASSERT_TRUE(catalog->use_account(user.id));
  send_due_aborts(engine);
  EXPECT_EQ(abort_requests(), 2u);
  EXPECT_EQ(recorded_aborts(), 0);
  EXPECT_TRUE(storage().open_uploads().empty());
  EXPECT_EQ(storage().total_aborts(), 1);
}

// The dispatcher sends a recorded abort by itself once a session is there.
TEST_F(AbortTest, TheDispatcherSendsRecordedAborts) {
  auto id = waiting_at_completion("sent.mp4");
  ASSERT_EQ(catalog->archive_job(id).value_or(0), 1u);
  engine.manager->session_on();
  start_upload_workers(engine);
  EXPECT_TRUE(wait_until([&] { return storage().open_uploads().empty(); }));
  EXPECT_TRUE(wait_until([&] { return recorded_aborts() == 0; }));
  EXPECT_EQ(storage().total_aborts(), 1);
}

}  // namespace
}  // namespace fennick::upload::testing
