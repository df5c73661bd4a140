// Batch delete and restore: chunks of 100, one after another, and a failure
// that says how far the batch got.
#include <gtest/gtest.h>

#include <atomic>

#include "data/batch.hpp"
#include "data/data_fixture.hpp"

namespace fennick::data {
namespace {

class BatchTest : public DataFixture {
 protected:
  std::string batch_path(const char* action) { return "/events/" + encoded_event() + "/media/" + action; }

  // One entry per recorded POST, in the order the server returns them, so the result shows both
  // the number of chunks and their split; an empty result means that no chunk was sent.
  std::vector<std::size_t> chunk_sizes(const char* action) {
    std::vector<std::size_t> sizes;
    for (const auto& r : server.requests_to("POST", batch_path(action))) sizes.push_back(r.json()["media_ids"].size());
    return sizes;
  }

  std::size_t gallery_size() {
    auto listed = call("gallery_list", {{"eventId", event_id}, {"limit", 1000}, {"offset", 0}});
    // A failed listing returns 0 below, so this check is what keeps it from passing as an empty
    // gallery.
    EXPECT_TRUE(listed) << listed.error();
    return listed ? (*listed)["items"].size() : 0;
  }
};

TEST_F(BatchTest, ChunksOfAHundredInOrder) {
  auto ids = add_photos(250);
  EXPECT_EQ(gallery_size(), 250u);  // the gallery shows what was uploaded

  auto deleted = call("batch_delete", {{"eventId", event_id}, {"mediaIds", ids}, {"cull", true}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(deleted->dump(), R"({"chunks":3,"processed":250,"requested":250})");
  EXPECT_EQ(chunk_sizes("batch-delete"), (std::vector<std::size_t>{100, 100, 50}));
  auto sent = server.requests_to("POST", batch_path("batch-delete"));
  // Index 100 opens the second chunk: the first took 0 to 99, so an overlap or a gap at the
  // boundary would show here.
  EXPECT_EQ(sent[1].json()["media_ids"][0], ids[100]);
  EXPECT_EQ(sent[2].json()["cull"], true);
  EXPECT_EQ(gallery_size(), 0u);

  // 101 is the smallest count that spills over, leaving a second chunk of a single id.
  std::vector<std::int64_t> some(ids.begin(), ids.begin() + 101);
  auto restored = call("batch_restore", {{"eventId", event_id}, {"mediaIds", some}});
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->dump(), R"({"chunks":2,"processed":101,"requested":101})");
  EXPECT_EQ(chunk_sizes("batch-restore"), (std::vector<std::size_t>{100, 1}));
  for (const auto& r : server.requests_to("POST", batch_path("batch-restore"))) EXPECT_FALSE(r.json().contains("cull"));
  EXPECT_EQ(gallery_size(), 101u);
}

TEST_F(BatchTest, EmptyListSendsNothing) {
  // `cull` may be null, as here, or left out, as in the next test.
  auto got = call("batch_delete", {{"eventId", event_id}, {"mediaIds", Json::array()}, {"cull", nullptr}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->dump(), R"({"chunks":0,"processed":0,"requested":0})");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BatchTest, FailingChunkStopsTheBatchAndSaysHowFarItGot) {
  auto ids = add_photos(250);
  auto posts = std::make_shared<std::atomic<int>>(0);
  // The counter is shared by pointer because the server, a fixture member, keeps the handler after
  // this function's locals are gone. The first POST gets 204, the second 500.
  server.route("POST", batch_path("batch-delete"), [posts](const standin::Request&) {
    return ++*posts == 2 ? standin::Response::text(500, R"({"detail":"boom"})") : standin::Response::empty(204);
  });
  // Just the first 100 count as done: the refused chunk adds nothing, and the last 50 ids are not
  // sent.
  EXPECT_EQ(error_of("batch_delete", {{"eventId", event_id}, {"mediaIds", ids}}),
            "backend 500: {\"detail\":\"boom\"} (after 100/250 already batch-deleted \u2014 retry the rest)");
  EXPECT_EQ(chunk_sizes("batch-delete"), (std::vector<std::size_t>{100, 100}));

  server.route("POST", batch_path("batch-restore"),
               [](const standin::Request&) { return standin::Response::text(403, "not yours"); });
  // A refusal of the very first chunk still carries the tail, with 0 done.
  EXPECT_EQ(error_of("batch_restore", {{"eventId", event_id}, {"mediaIds", ids}}),
            "forbidden: not yours (after 0/250 already batch-restored \u2014 retry the rest)");
  EXPECT_EQ(chunk_sizes("batch-restore"), (std::vector<std::size_t>{100}));
}

// Any failure of a chunk, transport and session ones included, takes the same tail.
TEST(BatchMediaActionTest, EveryFailureKindGetsTheTail) {
  // Parentheses give 150 copies of the id 1; braces would give the two ids 150 and 1. Repeated ids
  // still count one by one, so the split is 100 and 50.
  std::vector<std::int64_t> ids(150, 1);
  int sends = 0;
  Sender failing = [&](const ServiceRequest& request) -> core::Result<nlohmann::json> {
    EXPECT_EQ(request.path, "/events/e%201/media/batch-restore");
    // A null result counts as success, so the first chunk is done before the second fails.
    if (++sends == 1) return nlohmann::json(nullptr);
    return core::fail(core::AppError::auth_expired());
  };
  auto result = batch_media_action(failing, "batch_restore", "e 1", "batch-restore", ids, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "authentication expired (after 100/150 already batch-restored \u2014 retry the rest)");
  EXPECT_EQ(sends, 2);
}

}  // namespace
}  // namespace fennick::data
