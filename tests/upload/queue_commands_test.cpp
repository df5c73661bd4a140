// The queue commands through the real dispatcher: what each one changes, the
// dispatcher's switches and wake-up, the forced event, and failing statements.
#include <future>

#include "commands/queue_commands.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "upload/upload_fixture.hpp"

namespace fennick::upload::testing {
namespace {

// Each test sends commands by name through a real dispatcher, then looks at the catalog, the
// upload manager and the emitter, which the commands share with the fixture through one AppState.
class QueueCommandsTest : public UploadTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, since the catalog and the manager copied into the state below
    // belong to the base fixture.
    UploadTest::SetUp();
    state->catalog = catalog;
    state->uploads = engine.manager;
    dispatcher.manage(state);
    state->emitter = emitter;
  }
  void TearDown() override {
    dispatcher.manage(nullptr);
    UploadTest::TearDown();
  }

  // Waits for the answer through a promise the callback holds by reference. The wait keeps that
  // promise alive, but a command that never answers hangs the test.
  lib::Answer call(const std::string& name, json args = json::object()) {
    std::promise<lib::Answer> answer;
    EXPECT_TRUE(dispatcher.invoke_handler(lib::Invocation{name, std::move(args), "main",
                                                          [&](lib::Answer a) { answer.set_value(std::move(a)); }}));
    return answer.get_future().get();
  }
  // Flattens success and failure to one string: a JSON value as its dump, so an empty success
  // reads "null", and an error as its bare text.
  std::string text_of(const std::string& name, json args = json::object()) {
    auto got = call(name, std::move(args));
    return got ? got->dump() : got.error();
  }

  // The job ids queued in each state, e.g. a pending, a failed and a done one.
  std::string queued(std::string_view state_name, int n) {
    // A new job starts as pending, so other states are written straight to the catalog, without
    // the commands under test. Use a different n for each job in a test, as it makes the file
    // name.
    auto id = enqueue(write_file("q" + std::to_string(n) + ".jpg", 10, n));
    if (state_name != "pending") {
      EXPECT_TRUE(catalog->set_job_state(id, state_name, state_name == "done" ? 100 : 0, std::nullopt));
    }
    return id;
  }

  std::shared_ptr<lib::AppState> state = std::make_shared<lib::AppState>();
  lib::Dispatcher dispatcher{commands::queue_commands()};
};

TEST_F(QueueCommandsTest, ListsShowLiveJobsOldestFirst) {
  auto a = queued("pending", 1);
  auto b = queued("done", 2);
  auto c = queued("archived", 3);
  auto all = call("upload_queue");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0]["id"], a);
  EXPECT_EQ((*all)[1]["id"], b);
  EXPECT_EQ((*all)[0]["error"], nullptr);
  // An unknown event is an empty list, while a missing eventId is an error.
  EXPECT_EQ(text_of("upload_queue_event", {{"eventId", "no-such-event"}}), "[]");
  EXPECT_EQ(call("upload_queue_event", {{"eventId", event_id}})->size(), 2u);
  EXPECT_NE(text_of("upload_queue_event", json::object()).find("missing required key eventId"), std::string::npos);
  EXPECT_EQ(emitter->events().size(), 0u);
  (void)c;
}

// The steps share four jobs and run in order, each starting from what the last one left. The
// failed job, for example, turns pending in the third step and is archived in the eighth.
TEST_F(QueueCommandsTest, ChangesMoveJobsWakeTheDispatcherAndPublish) {
  auto pending = queued("pending", 1);
  auto failed = queued("failed", 2);
  auto done = queued("done", 3);
  auto uploading = queued("uploading", 4);
  UploadManager& m = *engine.manager;
  struct Step {
    std::string command;
    json args;
    // Only the jobs that matter to the step are listed; the others go unchecked.
    std::map<std::string, std::string> states;  // job -> state after
    bool paused;
    bool woken;
  };
  const std::vector<Step> steps = {
      {"pause_uploads", {}, {{pending, "paused"}}, true, false},
      {"pause_uploads", {}, {{pending, "paused"}}, true, false},  // twice: nothing more changes
      {"retry_job", {{"jobId", failed}}, {{failed, "pending"}}, true, true},  // a retry while paused
      {"retry_job", {{"jobId", done}}, {{done, "done"}}, true, true},  // not failed: nothing changes
      {"remove_job", {{"jobId", uploading}}, {{uploading, "uploading"}}, true, false},
      {"resume_uploads", {}, {{pending, "pending"}}, false, true},
      {"clear_completed", {{"eventId", nullptr}}, {{done, "archived"}}, false, false},
      {"remove_job", {{"jobId", failed}}, {{failed, "archived"}}, false, false},
      {"retry_failed", {}, {{uploading, "uploading"}}, false, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command + " " + step.args.dump());
    emitter->clear();
    EXPECT_EQ(text_of(step.command, step.args), "null");
    for (const auto& [id, expected] : step.states) EXPECT_EQ(column(id, "state"), expected) << id;
    EXPECT_EQ(m.paused(), step.paused);
    // A zero timeout polls without waiting and uses up the wake, so a retry's wake does not show
    // in the remove_job step after it.
    EXPECT_EQ(m.wait_for_wake(std::chrono::milliseconds(0)), step.woken);
    ASSERT_EQ(emitter->count("upload://progress"), 1u);  // forced, however close to the last one
  }
  // One retry counted: the refused retry was on another job, and retry_failed ran after this one
  // was archived.
  EXPECT_EQ(column(failed, "retry_count"), "1");
}

TEST_F(QueueCommandsTest, AFailingStatementAnswersItsErrorAndChangesNothingElse) {
  // A job for every statement to touch.
  queued("pending", 1);
  auto paused = queued("paused", 2);
  auto failed = queued("failed", 3);
  queued("done", 4);
  // The trigger comes after the jobs are queued, because setting their states is itself an update.
  // It fires per row, so a statement that matched no job would succeed.
  ASSERT_TRUE(catalog->execute_for_tests(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON upload_jobs BEGIN SELECT RAISE(ABORT, 'no writes'); END"));
  struct Case {
    std::string command;
    json args;
  } cases[] = {
      {"pause_uploads", {}},  // the flag goes first and stays set
      {"resume_uploads", {}},
      {"retry_failed", {}},
      {"retry_job", {{"jobId", failed}}},
      {"remove_job", {{"jobId", paused}}},
      {"clear_completed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto got = call(c.command, c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "database error: no writes");
    // Pausing runs first and sets the flag for all later cases. A failed resume must leave it set,
    // so resuming may clear it only once its update has succeeded.
    EXPECT_TRUE(engine.manager->paused());
    EXPECT_FALSE(engine.manager->wait_for_wake(std::chrono::milliseconds(0)));
  }
  EXPECT_EQ(emitter->events().size(), 0u);
}

}  // namespace
}  // namespace fennick::upload::testing
