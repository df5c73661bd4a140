// Folders and files of the program's own: 0700 and 0600 whatever the umask,
// without changing what belongs to others or what the user restricted.
#include <sys/stat.h>

#include "fs_fixture.hpp"
#include "platform/fs/private.hpp"

namespace fennick::fs::testing {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Runs `fn` under umask 000, as a careless session may start the program.
template <class F>
void with_open_umask(F fn) {
  const mode_t before = ::umask(0);
  fn();
  ::umask(before);
}

TEST_F(FsTest, MadeFoldersAreOursWhateverTheUmask) {
  ::chmod(dir.c_str(), 0755);
  with_open_umask([&] { ASSERT_TRUE(make_private_folder(dir / ".local" / "share" / "app")); });
  EXPECT_EQ(mode_of(dir), 0755u);  // there already: someone else's choice
  EXPECT_EQ(mode_of(dir / ".local"), 0700u);
  EXPECT_EQ(mode_of(dir / ".local" / "share"), 0700u);
  EXPECT_EQ(mode_of(dir / ".local" / "share" / "app"), 0700u);
}

TEST_F(FsTest, AnExistingFolderOfOursIsClosedToOthersOnly) {
  struct Case {
    unsigned before, after;
  };
  for (const Case c : {Case{0777, 0700}, Case{0755, 0700}, Case{0500, 0500}, Case{0700, 0700}}) {
    std::filesystem::create_directory(dir / "app");
    ::chmod((dir / "app").c_str(), c.before);
    with_open_umask([&] { ASSERT_TRUE(make_private_folder(dir / "app")); });
    EXPECT_EQ(mode_of(dir / "app"), c.after) << std::oct << c.before;
    ::chmod((dir / "app").c_str(), 0700);
    std::filesystem::remove(dir / "app");
  }
  // A file where the folder goes is no folder; a link is left as it is.
  put("file", "x");
  EXPECT_EQ(make_private_folder(dir / "file").error().code, ENOTDIR);
  std::filesystem::create_directory(dir / "target");
  ::chmod((dir / "target").c_str(), 0755);
  std::filesystem::create_directory_symlink(dir / "target", dir / "link");
  ASSERT_TRUE(make_private_folder(dir / "link"));
  EXPECT_EQ(mode_of(dir / "target"), 0755u);
}

TEST_F(FsTest, FilesOfOursAreClosedToOthers) {
  for (const auto& [before, after] : {std::pair{0666u, 0600u}, {0644u, 0600u}, {0400u, 0400u}, {0000u, 0000u}}) {
    put("catalog", "x");
    ::chmod((dir / "catalog").c_str(), before);
    ASSERT_TRUE(make_file_private(dir / "catalog"));
    EXPECT_EQ(mode_of(dir / "catalog"), after) << std::oct << before;
    std::filesystem::remove(dir / "catalog");
  }
  EXPECT_TRUE(make_file_private(dir / "missing"));
}

}  // namespace
}  // namespace fennick::fs::testing
