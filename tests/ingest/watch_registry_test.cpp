// The registry of watched folders: one entry per folder, and a shutdown that
// stops every watch exactly once.
#include <gtest/gtest.h>

#include <atomic>

#include "ingest/watch_registry.hpp"

namespace fennick::ingest {
namespace {

struct CountingWatch : WatchEntry {
  std::atomic<int> stops{0};
  void stop() override { ++stops; }
};

TEST(WatchRegistryTest, OneEntryPerFolderAndRemoveHandsItBack) {
  WatchRegistry registry;
  auto first = std::make_shared<CountingWatch>();
  EXPECT_TRUE(registry.insert("/photos/b", first));
  EXPECT_FALSE(registry.insert("/photos/b", std::make_shared<CountingWatch>()));
  EXPECT_TRUE(registry.insert("/photos/a", std::make_shared<CountingWatch>()));
  EXPECT_EQ(registry.list(), (std::vector<std::string>{"/photos/a", "/photos/b"}));
  EXPECT_EQ(registry.find("/photos/b"), first);

  EXPECT_EQ(registry.remove("/photos/b"), first);
  EXPECT_EQ(registry.remove("/photos/b"), nullptr);
  EXPECT_EQ(registry.find("/photos/b"), nullptr);
  EXPECT_EQ(first->stops.load(), 0);  // stopping a removed watch is the caller's
}

TEST(WatchRegistryTest, StopAllStopsEachOnceAndEmpties) {
  WatchRegistry registry;
  auto a = std::make_shared<CountingWatch>();
  auto b = std::make_shared<CountingWatch>();
  registry.insert("/a", a);
  registry.insert("/b", b);
  registry.stop_all();
  registry.stop_all();
  EXPECT_EQ(a->stops.load(), 1);
  EXPECT_EQ(b->stops.load(), 1);
  EXPECT_TRUE(registry.list().empty());
}

}  // namespace
}  // namespace fennick::ingest
