// Many threads on the one catalog: the importer, watches and commands may
// queue the same files at once, and each file must still get one job.
#include <atomic>
#include <thread>

#include "catalog_fixture.hpp"

namespace fennick::catalog::testing {
namespace {

TEST(CatalogThreads, EightThreadsEnqueuingTheSamePathsMakeOneJobEach) {
  TempDir dir;
  auto opened = open_catalog(dir.path() / "catalog.sqlite");
  ASSERT_TRUE(opened);
  Catalog& catalog = **opened;

  constexpr int kThreads = 8;
  constexpr int kPaths = 1000;
  std::atomic<int> created{0};
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread starts at another place in the list, so they collide
      // on the same paths throughout.
      for (int i = 0; i < kPaths; ++i) {
        int n = (i + t * kPaths / kThreads) % kPaths;
        auto queued = catalog.enqueue_upload({.abs_path = "/shoot/" + std::to_string(n) + ".jpg",
                                              .filename = std::to_string(n) + ".jpg",
                                              .ext = "jpg",
                                              .size_bytes = n,
                                              .event_id = "ev",
                                              .event_name = "Event",
                                              .batch_id = "batch-" + std::to_string(t)});
        if (!queued) {
          failures.fetch_add(1);
        } else if (*queued) {
          created.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(created.load(), kPaths);
  auto db = raw_connection(dir.path() / "catalog.sqlite");
  EXPECT_EQ(value_of(db, "SELECT count(*) FROM upload_jobs"), std::to_string(kPaths));
  EXPECT_EQ(value_of(db, "SELECT count(*) FROM assets"), std::to_string(kPaths));
  EXPECT_EQ(value_of(db, "SELECT count(DISTINCT asset_id) FROM upload_jobs"), std::to_string(kPaths));
}

}  // namespace
}  // namespace fennick::catalog::testing
