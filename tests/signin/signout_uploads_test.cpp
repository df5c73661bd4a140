// Sign-out stops the account's uploads before another account signs in:
// through the real commands, the upload dispatcher and the stand-in, which
// records every request's bearer, no request of one account's jobs ever
// goes with the other account's session, and the jobs wait for their own.
#include <filesystem>
#include <fstream>
#include <set>

#include "api/session_claims.hpp"
#include "catalog/catalog.hpp"
#include "signin_fixture.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/upload_routes.hpp"
#include "support/eventually.hpp"
#include "support/recording_emitter.hpp"
#include "support/temp_dir.hpp"
#include "upload/engine.hpp"
#include "upload/dispatcher.hpp"

namespace fennick::signin_test {
namespace {

using namespace std::chrono_literals;
using standin::AuthUser;

constexpr std::size_t MiB = 1 << 20;

class SignOutStopsUploads : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    use_catalog(dir.path());
    upload::UploadOptions options;
    options.idle_sleep = 20ms;
    options.multipart_threshold = 2 * MiB;
    options.plan_limits.min_part_size = 512;
    state->uploads = std::make_shared<upload::UploadManager>(options);
    signin().add_account("ana@example.com", "pw-ana-secret", AuthUser{"user-a", "photographer"});
    signin().add_account("crew@example.com", "pw-crew-secret", AuthUser{"user-b", "photographer"});
    {
      auto& events = server.state<standin::EventsState>();
      std::lock_guard lock(events.mutex);
      event_a = events.create_event("user-a", json{{"name", "Wedding"}});
    }
    storage().part_size = 1 * MiB;
    upload::start_upload_workers(
        upload::Engine{state->catalog, state->api, state->uploads, std::make_shared<testkit::RecordingEmitter>()});
  }

  void TearDown() override {
    storage().open_gate();
    state->uploads->stop();
    EXPECT_TRUE(testkit::eventually([&] { return state->uploads->in_flight() == 0; }, 20s, 2ms));
    SigninTest::TearDown();
  }

  std::string file(const std::string& name, std::size_t size, char fill) {
    auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path.string();
  }
  void queue(const std::string& path) {
    auto queued = state->catalog->enqueue_upload(catalog::NewUpload{
        .abs_path = path, .filename = std::filesystem::path(path).filename().string(),
        .ext = std::filesystem::path(path).extension().string().substr(1),
        .size_bytes = static_cast<std::int64_t>(std::filesystem::file_size(path)), .event_id = event_a,
        .event_name = "Wedding", .batch_id = "b"});
    ASSERT_TRUE(queued && *queued);
    state->uploads->wake();
  }
  // "state retry_count" of every job of the catalog, whichever account's.
  std::vector<std::string> jobs() {
    std::vector<std::string> out;
    auto db = catalog::sql::Database::open(dir.path() / "catalog.sqlite");
    (void)db->query_all("SELECT state || ' ' || retry_count FROM upload_jobs ORDER BY rowid",
                        [&](const catalog::sql::Statement& row) -> core::Result<int> {
                          out.push_back(*row.text(0));
                          return 0;
                        });
    return out;
  }
  // The accounts whose bearer went with a request about A's event.
  std::set<std::string> bearers_on_event_a() {
    std::set<std::string> out;
    for (const auto& r : server.requests()) {
      if (!r.path.starts_with("/events/" + event_a + "/")) continue;
      auto bearer = r.header("Authorization");
      if (!bearer || !bearer->starts_with("Bearer ")) continue;
      out.insert(api::token_user_id(bearer->substr(7)).value_or("?"));
    }
    return out;
  }
  standin::UploadState& storage() { return server.state<standin::UploadState>(); }

  testkit::TempDir dir{"fennick-signout-uploads"};
  std::string event_a;
};

TEST_F(SignOutStopsUploads, NoRequestOfOneAccountsJobsGoesWithAnothersSession) {
  sign_in("ana@example.com", "pw-ana-secret");
  storage().close_gate();  // every storage PUT waits at storage
  const std::string photo = file("IMG_1.JPG", 1 * MiB, 'p');
  const std::string video = file("clip.mp4", 3 * MiB, 'v');
  queue(photo);
  queue(video);
  ASSERT_TRUE(testkit::eventually(
      [&] {
        std::lock_guard lock(storage().mutex);
        return storage().active_object_puts == 1 && storage().active_part_puts >= 1;
      },
      20s, 2ms));

  sign_out();
  // The account's tasks ended with the sign-out; their jobs wait for it, no attempt counted.
  EXPECT_EQ(state->uploads->in_flight(), 0u);
  EXPECT_EQ(jobs(), (std::vector<std::string>{"pending 0", "pending 0"}));

  sign_in("crew@example.com", "pw-crew-secret");
  storage().open_gate();
  // Whatever A's tasks still had in hand has ended by the time nothing runs.
  ASSERT_TRUE(testkit::eventually([&] { return state->uploads->in_flight() == 0; }, 20s, 2ms));
  EXPECT_EQ(bearers_on_event_a(), std::set<std::string>{"user-a"});
  EXPECT_EQ(jobs(), (std::vector<std::string>{"pending 0", "pending 0"}));

  // Back with their account, the jobs go on and complete.
  sign_out();
  sign_in("ana@example.com", "pw-ana-secret");
  ASSERT_TRUE(testkit::eventually([&] { return jobs() == std::vector<std::string>{"done 0", "done 0"}; }, 30s, 5ms))
      << ::testing::PrintToString(jobs());
  EXPECT_EQ(bearers_on_event_a(), std::set<std::string>{"user-a"});
  EXPECT_TRUE(storage().open_uploads().empty());
}

}  // namespace
}  // namespace fennick::signin_test
