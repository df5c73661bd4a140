// Temporary sinks: nothing is left behind on failure or when dropped, a name
// is never replaced unless asked, and every way of taking a name holds.
#include <sys/stat.h>

#include "fs_fixture.hpp"
#include "platform/fs/temp_sink.hpp"

namespace fennick::fs::testing {
namespace {

class TempSinkTest : public FsTest {
 protected:
  TempSink sink(std::string_view hint = "photo.jpg") {
    auto folder = Folder::open(dir);
    EXPECT_TRUE(folder);
    auto made = TempSink::create(*folder, hint);
    EXPECT_TRUE(made) << made.error().text;
    return std::move(*made);
  }
};

TEST_F(TempSinkTest, CommitsUnderTheNameOnlyWhenComplete) {
  TempSink s = sink();
  ASSERT_TRUE(s.write("hello "));
  ASSERT_TRUE(s.body_sink()("world"));
  EXPECT_EQ(s.written(), 11u);
  EXPECT_TRUE(s.temp_name().starts_with(".photo.jpg.") && s.temp_name().ends_with(".part")) << s.temp_name();
  EXPECT_EQ(names(), std::vector<std::string>{s.temp_name()});
  ASSERT_TRUE(s.commit("photo.jpg"));
  EXPECT_EQ(names(), std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(contents("photo.jpg"), "hello world");
  // Spent: nothing more goes in, and dropping it removes nothing.
  EXPECT_FALSE(s.write("more"));
}

TEST_F(TempSinkTest, NothingIsLeftWhenDroppedOrFailed) {
  { TempSink dropped = sink(); ASSERT_TRUE(dropped.write("partial")); }
  EXPECT_TRUE(names().empty());

  put("taken.jpg", "theirs");
  TempSink refused = sink();
  ASSERT_TRUE(refused.write("ours"));
  auto committed = refused.commit("taken.jpg");
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().code, EEXIST);
  EXPECT_EQ(names(), std::vector<std::string>{"taken.jpg"});
  EXPECT_EQ(contents("taken.jpg"), "theirs");

  for (const char* bad : {"", ".", "..", "a/b"}) {
    TempSink s = sink();
    EXPECT_EQ(s.commit(bad).error().code, EINVAL) << bad;
  }
  EXPECT_EQ(names(), std::vector<std::string>{"taken.jpg"});

  // A folder that refuses writing fails the creation and leaves nothing.
  ::chmod(dir.c_str(), 0500);
  auto folder = Folder::open(dir);
  if (::geteuid() != 0) {
    EXPECT_FALSE(TempSink::create(*folder, "x"));
  }
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(names(), std::vector<std::string>{"taken.jpg"});
}

TEST_F(TempSinkTest, ReplacesOnlyWhenAsked) {
  put("cert.pdf", "old");
  TempSink s = sink("cert.pdf");
  ASSERT_TRUE(s.write("new"));
  ASSERT_TRUE(s.commit("cert.pdf", Replace::Yes));
  EXPECT_EQ(names(), std::vector<std::string>{"cert.pdf"});
  EXPECT_EQ(contents("cert.pdf"), "new");
}

TEST_F(TempSinkTest, CommitFreeTakesTheFirstFreeNumber) {
  put("IMG 1.jpg", "a");
  put("IMG 1 (2).jpg", "b");
  TempSink s = sink();
  ASSERT_TRUE(s.write("c"));
  auto taken = s.commit_free("IMG 1.jpg");
  ASSERT_TRUE(taken) << taken.error().text;
  EXPECT_EQ(*taken, "IMG 1 (3).jpg");
  EXPECT_EQ(contents("IMG 1 (3).jpg"), "c");
  EXPECT_EQ(contents("IMG 1.jpg"), "a");
  EXPECT_EQ((names()), (std::vector<std::string>{"IMG 1 (2).jpg", "IMG 1 (3).jpg", "IMG 1.jpg"}));
}

TEST_F(TempSinkTest, HintsStayInsideTheFolder) {
  TempSink s = sink("../../etc/passwd");
  EXPECT_EQ(s.temp_name().find('/'), std::string::npos);
  TempSink long_hint = sink(std::string(1000, 'x'));
  EXPECT_LE(long_hint.temp_name().size(), 255u);
  EXPECT_EQ(names().size(), 2u);
}

// Each fallback is tried directly, since this machine's file system has the first.
TEST_F(FsTest, EveryWayOfTakingANameNeverReplaces) {
  auto folder = Folder::open(dir);
  ASSERT_TRUE(folder);
  for (auto way : {detail::NoReplaceWay::Rename, detail::NoReplaceWay::Link, detail::NoReplaceWay::Claim}) {
    SCOPED_TRACE(static_cast<int>(way));
    put("from", "mine");
    put("busy", "theirs");
    auto refused = detail::rename_no_replace(folder->fd(), "from", "busy", way);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(contents("busy"), "theirs");
    ASSERT_TRUE(detail::rename_no_replace(folder->fd(), "from", "free", way));
    EXPECT_EQ(contents("free"), "mine");
    EXPECT_EQ((names()), (std::vector<std::string>{"busy", "free"}));
    std::filesystem::remove(dir / "free");
  }
}

}  // namespace
}  // namespace fennick::fs::testing
