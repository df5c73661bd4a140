// Signing in as another account switches the upload queue: through the real
// sign-in and sign-out commands against the stand-in, each account sees and
// runs only its own jobs, and the other's wait untouched for their owner.
#include "catalog/catalog.hpp"
#include "upload/progress.hpp"
#include "upload/upload_manager.hpp"
#include "signin_fixture.hpp"
#include "standin/auth_routes.hpp"
#include "support/temp_dir.hpp"

namespace fennick::signin_test {
namespace {

using standin::AuthUser;

class QueueOfTheAccount : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    use_catalog(dir.path());
    signin().add_account("ana@example.com", "pw-ana-secret", AuthUser{"user-a", "photographer"});
    signin().add_account("bo@example.com", "pw-bo-secret", AuthUser{"user-b", "photographer"});
  }

  void queue(const std::string& path) {
    auto queued = state->catalog->enqueue_upload(catalog::NewUpload{
        .abs_path = path, .filename = path.substr(path.rfind('/') + 1), .ext = "jpg", .size_bytes = 10,
        .event_id = "ev", .event_name = "Wedding", .batch_id = "b"});
    ASSERT_TRUE(queued && *queued);
  }
  // The signed-in account's queue as the page lists it: path and state.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    auto jobs = state->catalog->list_jobs();
    EXPECT_TRUE(jobs);
    for (const auto& job : *jobs) out.push_back(job.abs_path + " " + job.state);
    return out;
  }

  // The queue's figures as the page reads them at start.
  nlohmann::ordered_json figures() {
    auto now = upload::upload_progress_now(*state->catalog, *state->uploads);
    EXPECT_TRUE(now);
    return now ? *now : nlohmann::ordered_json();
  }

  testkit::TempDir dir{"fennick-signin-queue"};
};

TEST_F(QueueOfTheAccount, SigningInAsAnotherAccountSwitchesTheQueueAndBack) {
  sign_in("ana@example.com", "pw-ana-secret");
  queue("/shoot/a1.jpg");
  queue("/shoot/a2.jpg");
  const std::string failed = state->catalog->list_jobs()->at(1).id;
  ASSERT_TRUE(state->catalog->set_job_state(failed, catalog::kFailed, 0, "backend 500: down"));
  const std::vector<std::string> anas = {"/shoot/a1.jpg pending", "/shoot/a2.jpg failed"};
  EXPECT_EQ(listed(), anas);
  sign_out();

  sign_in("bo@example.com", "pw-bo-secret");
  EXPECT_EQ(listed(), std::vector<std::string>{});
  auto snapshot = state->catalog->queue_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->totals.total, 0u);
  EXPECT_TRUE(snapshot->events.empty());
  // Nothing of the other account is run, retried or cleared from here.
  EXPECT_FALSE(*state->catalog->claim_next_job());
  EXPECT_EQ(state->catalog->retry_all_failed_jobs().value(), 0u);
  EXPECT_EQ(state->catalog->archive_job(failed).value(), 0u);
  queue("/shoot/b1.jpg");
  EXPECT_EQ(listed(), std::vector<std::string>{"/shoot/b1.jpg pending"});
  sign_out();

  sign_in("ana@example.com", "pw-ana-secret");
  EXPECT_EQ(listed(), anas);
  EXPECT_EQ(state->catalog->queue_snapshot()->totals.total, 2u);
}

TEST_F(QueueOfTheAccount, ASignOutEndsThePauseSoTheNextAccountStartsUnpaused) {
  sign_in("ana@example.com", "pw-ana-secret");
  queue("/shoot/a1.jpg");
  // What pause_uploads does: the switch, then the waiting jobs.
  state->uploads->pause();
  ASSERT_TRUE(state->catalog->pause_pending_jobs());
  EXPECT_EQ(figures()["paused"], true);
  EXPECT_EQ(figures()["totals"]["paused"], 1);
  sign_out();

  sign_in("bo@example.com", "pw-bo-secret");
  EXPECT_FALSE(state->uploads->paused());
  EXPECT_EQ(figures()["paused"], false);
  EXPECT_EQ(figures()["totals"]["paused"], 0);
  sign_out();

  // The jobs Ana paused stay held for her, and her queue reads as paused again.
  sign_in("ana@example.com", "pw-ana-secret");
  EXPECT_EQ(listed(), std::vector<std::string>{"/shoot/a1.jpg paused"});
  EXPECT_EQ(figures()["totals"]["paused"], 1);
}

}  // namespace
}  // namespace fennick::signin_test
