// Temporary sinks: nothing is left behind on failure or when dropped, a name
// is never replaced unless asked, and every way of taking a name holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  EXPECT_TRUE(s.temp_name().starts_with(".fennick-tmp-photo.jpg.") && s.temp_name().ends_with(".part"))
      << s.temp_name();
  EXPECT_TRUE(is_temp_name(s.temp_name()));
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

  for (const char* bad : {"", ".", "..", "a/b", ".fennick-tmp-a.0123456789ab.part"}) {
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

// Temporary files of a run killed with SIGKILL, in a child process: the name it left.
std::string killed_run_leaves_a_part(const std::filesystem::path& dir) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto folder = Folder::open(dir);
    if (!folder) ::_exit(3);
    auto made = TempSink::create(*folder, "download");
    if (!made || !made->write("half a photo")) ::_exit(3);
    const std::string& name = made->temp_name();
    (void)!::write(ready[1], name.data(), name.size());
    ::close(ready[1]);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char buffer[256];
  ssize_t got = ::read(ready[0], buffer, sizeof buffer);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// Sets the modification time an hour back: written before this run began.
void backdate(const std::filesystem::path& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(TempSinkTest, TheNextWriteSweepsOnlyOurStaleTemporaryFiles) {
  const std::string killed = killed_run_leaves_a_part(dir);
  ASSERT_TRUE(killed.starts_with(".fennick-tmp-download.") && killed.ends_with(".part")) << killed;
  put(".fennick-tmp-update.0123456789ab.part", "old update");
  const std::vector<std::string> kept = {
      ".fennick-tmp-download.0123456789AB.part",  // not our pattern: upper case
      ".fennick-tmp-download.part",                // no random part
      ".fennick-tmp-download.aaaaaaaaaaaa.part",   // written after this run began
      ".fennick-tmp-held.bbbbbbbbbbbb.part",       // open in some process
      ".fennick-tmp-link.cccccccccccc.part",       // a link, not a file
      ".fennick-tmp-tree.dddddddddddd.part",       // a folder
      "photo.0123456789ab.part",                   // not hidden
      ".photos.0123456789ab.part",                 // the user's, or another program's: not our prefix
      ".thesis.docx.0123456789ab.part",
  };
  for (const auto& name : {kept[0], kept[1], kept[2], kept[3], kept[6], kept[7], kept[8]}) put(name, "theirs");
  std::filesystem::create_symlink(dir / "photo.0123456789ab.part", dir / kept[4]);
  std::filesystem::create_directory(dir / kept[5]);
  for (const auto& name : {killed, std::string(".fennick-tmp-update.0123456789ab.part"), kept[0], kept[1], kept[3],
                           kept[4], kept[5], kept[6], kept[7], kept[8]}) {
    backdate(dir / name);
  }
  Fd held(::open((dir / kept[3]).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held);

  TempSink s = sink("next");
  std::vector<std::string> expected = kept;
  expected.push_back(s.temp_name());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

// A download the service named like our temporary files is saved under the
// next free name, so no later sweep takes it for one of ours.
TEST_F(TempSinkTest, ADownloadNamedLikeOurTemporaryFilesIsNumberedAndKept) {
  const std::string lookalike = ".fennick-tmp-photos.0123456789ab.part";
  TempSink s = sink();
  ASSERT_TRUE(s.write("a photo"));
  auto taken = s.commit_free(lookalike);
  ASSERT_TRUE(taken) << taken.error().text;
  EXPECT_EQ(*taken, ".fennick-tmp-photos.0123456789ab (2).part");
  EXPECT_FALSE(is_temp_name(*taken));
  backdate(dir / *taken);
  TempSink next = sink();
  EXPECT_EQ(contents(*taken), "a photo");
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
