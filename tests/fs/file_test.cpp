// Read-only handles: only regular files open, a FIFO never blocks, reads are
// positioned and a short file says "early eof".
#include <sys/stat.h>
#include <unistd.h>

#include "fs_fixture.hpp"
#include "platform/fs/file.hpp"

namespace fennick::fs::testing {
namespace {

TEST_F(FsTest, OnlyRegularFilesOpen) {
  put("photo.jpg", "jpeg bytes");
  // Nothing ever writes to this FIFO, so a plain blocking open of it for reading would hang the
  // test rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "x.jpg").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.jpg");
  std::filesystem::create_symlink(dir / "photo.jpg", dir / "link.jpg");
  std::filesystem::create_symlink(dir / "x.jpg", dir / "fifo-link.jpg");

  struct Case {
    std::string name;
    Links links;
    std::optional<std::string> error;  // none: opens
  };
  // The same link opens or fails by the Links value alone, while a followed link is judged by its
  // target: fifo-link.jpg is refused even with Follow.
  const Case cases[] = {
      {"photo.jpg", Links::Follow, std::nullopt},
      {"photo.jpg", Links::Refuse, std::nullopt},
      {"link.jpg", Links::Follow, std::nullopt},
      {"link.jpg", Links::Refuse, "not a regular file"},
      {"x.jpg", Links::Follow, "not a regular file"},
      {"fifo-link.jpg", Links::Follow, "not a regular file"},
      {"folder.jpg", Links::Follow, "not a regular file"},
      {"missing.jpg", Links::Follow, "No such file or directory"},
  };
  auto folder = Folder::open(dir);
  ASSERT_TRUE(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A full path and a name looked up in an open folder must give the same outcome for every
    // case.
    for (bool in_folder : {false, true}) {
      auto opened = in_folder ? ReadFile::open_in(*folder, c.name, c.links) : ReadFile::open(dir / c.name, c.links);
      if (c.error) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().text, *c.error);
      } else {
        ASSERT_TRUE(opened) << opened.error().text;
        // "jpeg bytes" is 10 bytes long; through link.jpg the size is the target's, not the link's
        // own.
        EXPECT_EQ(opened->size(), 10u);
      }
    }
  }
  EXPECT_TRUE(ReadFile::open("/dev/zero").error().text == "not a regular file");
  // open_in takes the name of one direct entry, so an empty name, the dot names and a path with a
  // slash give EINVAL.
  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(ReadFile::open_in(*folder, bad).error().code, EINVAL) << bad;
  }
}

TEST_F(FsTest, PositionedReadsAndEarlyEof) {
  const std::string bytes = patterned(5000);
  auto file = ReadFile::open(put("a.bin", bytes));
  ASSERT_TRUE(file);
  std::string window(1000, '\0');
  ASSERT_TRUE(file->read_exact_at(window, 3000));
  EXPECT_EQ(window, bytes.substr(3000, 1000));

  // Only 5000 - 4500 = 500 bytes remain for the 1000-byte window: read_at reports the short count,
  // and 0 at the end, where read_exact_at fails.
  auto got = file->read_at(window, 4500);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 500u);
  EXPECT_EQ(*file->read_at(window, 5000), 0u);

  auto short_read = file->read_exact_at(window, 4500);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().text, "early eof");
  // An empty span asks for no bytes, so even offset 9000, past the end, succeeds.
  EXPECT_TRUE(file->read_exact_at(std::span<char>(), 9000));

  // The size at open stays; the current one follows the file.
  ::truncate((dir / "a.bin").c_str(), 100);
  EXPECT_EQ(file->size(), 5000u);
  EXPECT_EQ(*file->current_size(), 100u);
}

TEST_F(FsTest, FolderKnowsItsEntries) {
  put("a.jpg", "x");
  // The target is never created: has() must find the link itself, without following it.
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  auto folder = Folder::open(dir);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(*folder->has("a.jpg"));
  EXPECT_TRUE(*folder->has("dangling"));
  EXPECT_FALSE(*folder->has("b.jpg"));
  EXPECT_EQ(Folder::open(dir / "a.jpg").error().code, ENOTDIR);
}

}  // namespace
}  // namespace fennick::fs::testing
