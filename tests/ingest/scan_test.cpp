// Which files count as media, and the walk that finds them: links neither
// entered nor taken, unreadable folders skipped, odd names kept safe, and the
// same order whatever the bound on open folders.
#include "core/media_kinds.hpp"
#include "ingest/scan.hpp"
#include "ingest_fixture.hpp"

namespace fennick::ingest::testing {
namespace {

TEST(MediaKinds, ExtensionRules) {
  struct Case {
    std::string ext;
    bool importable;
    std::string kind;
    std::string content_type;
  };
  // Case and leading dots are ignored, but a trailing space is not trimmed. An extension that
  // cannot be imported still gets a kind and a content type, "photo" and "image/jpeg", so those
  // two answers alone don't tell whether a file is accepted.
  const std::vector<Case> cases = {
      {"jpg", true, "photo", "image/jpeg"},      {"JPG", true, "photo", "image/jpeg"},
      {".JPG", true, "photo", "image/jpeg"},     {"..jpeg", true, "photo", "image/jpeg"},
      {"png", true, "photo", "image/png"},       {"MOV", true, "video", "video/quicktime"},
      {"mp4", true, "video", "video/mp4"},       {"m4v", true, "video", "video/quicktime"},
      {"NEF", true, "raw", "application/octet-stream"}, {"cr3", true, "raw", "application/octet-stream"},
      {"3fr", true, "raw", "application/octet-stream"}, {"rw2", true, "raw", "application/octet-stream"},
      {"tif", false, "photo", "image/jpeg"},     {"heic", false, "photo", "image/jpeg"},
      {"webp", false, "photo", "image/jpeg"},    {"gif", false, "photo", "image/jpeg"},
      {"jpe", false, "photo", "image/jpeg"},     {"avi", false, "photo", "image/jpeg"},
      {"mkv", false, "photo", "image/jpeg"},     {"nrw", false, "photo", "image/jpeg"},
      {"raw", false, "photo", "image/jpeg"},     {"", false, "photo", "image/jpeg"},
      {"jpg ", false, "photo", "image/jpeg"},    {"\u212Apg", false, "photo", "image/jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(core::is_importable_media(c.ext), c.importable);
    EXPECT_EQ(core::media_kind_for_extension(c.ext), c.kind);
    EXPECT_EQ(core::upload_content_type(c.ext), c.content_type);
  }
}

TEST(MediaKinds, PathExtensionAndRecord) {
  struct Case {
    std::string path;
    std::optional<std::string> ext;  // normalised, when importable
  };
  // Only the last part of the path counts, so the dot in "/dir.jpg/file" gives nothing. A name
  // that is just a dot and letters has no extension, a final dot leaves an empty one, and an
  // extension that is not UTF-8 is not matched.
  const std::vector<Case> cases = {
      {"/a/IMG_0001.JPG", "jpg"}, {"CLIP.MOV", "mov"},    {"/x/DSC_1.NEF", "nef"}, {"shot.jpeg", "jpeg"},
      {"photo.heic", {}},         {"scan.tif", {}},       {"movie.avi", {}},       {"archive.zip", {}},
      {"README", {}},             {"/a/.jpg", {}},        {"photo.jpg.", {}},      {"/a/..", {}},
      {"bad.\xff\x6a\x70\x67", {}}, {"/dir.jpg/file", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = core::importable_extension(c.path);
    EXPECT_EQ(got, c.ext);
  }
}

TEST(Scan, GivenFilesAndMissingPaths) {
  TempDir dir;
  std::string jpg = write_file(dir.path() / "IMG_0001.JPG", "12345");
  write_file(dir.path() / "notes.txt");
  // The text file, the empty string and the missing path are left out without an error, so one bad
  // entry does not cost the caller the good ones.
  auto found = scan_paths({jpg, (dir.path() / "notes.txt").string(), "", (dir.path() / "gone.jpg").string()});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, jpg);
  EXPECT_EQ(found[0].name, "IMG_0001.JPG");
  EXPECT_EQ(found[0].ext, "jpg");
  EXPECT_EQ(found[0].size_bytes, 5u);
  EXPECT_EQ(found[0].media_type, "photo");
  EXPECT_TRUE(scan_paths({}).empty());
  // The record must start with the path, so the order of its fields is part of what is tested.
  EXPECT_EQ(core::json::write_record(found[0]).substr(0, 9), "{\"path\":\"");
}

TEST(Scan, LinksUnreadableFoldersAndOddNames) {
  TempDir dir;
  TempDir elsewhere;
  const fs::path root = dir.path() / "card";
  write_file(root / "a.jpg");
  write_file(root / "sub" / "b.cr3");
  write_file(root / "notes.txt");
  write_file(root / "locked" / "hidden.jpg");
  write_file(root / "bad\xff.jpg");
  write_file(elsewhere.path() / "target.jpg");
  write_file(elsewhere.path() / "folder" / "inside.jpg");
  fs::create_symlink(elsewhere.path() / "target.jpg", root / "c.jpg");
  fs::create_symlink(elsewhere.path() / "folder", root / "linked");
  // Everything above the files is opened to all users, so that "locked" is the one folder the scan
  // is kept out of. A superuser ignores mode bits, which is why the scan has to run without those
  // rights.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(root, fs::perms::all);
  fs::permissions(root / "sub", fs::perms::all);
  fs::permissions(root / "locked", fs::perms::none);

  auto seen = unprivileged([&] {
    std::vector<std::string> lines;
    // Path and name are joined so that one comparison covers both. They treat a bad byte
    // differently: the path shows U+FFFD in its place, while the name becomes just "photo".
    for (const auto& f : scan_paths({root.string()})) lines.push_back(f.path + "|" + f.name);
    return lines;
  });
  std::sort(seen.begin(), seen.end());
  const std::string r = root.string();
  EXPECT_EQ(seen, (std::vector<std::string>{r + "/a.jpg|a.jpg", r + "/bad\uFFFD.jpg|photo", r + "/sub/b.cr3|b.cr3"}));
  fs::permissions(root / "locked", fs::perms::all);

  // A link given directly is taken, folder or file; a file given twice is listed twice.
  auto direct = scan_paths({(root / "c.jpg").string(), (root / "linked").string(), (root / "a.jpg").string(),
                            (root / "sub").string()});
  std::vector<std::string> names;
  for (const auto& f : direct) names.push_back(f.name);
  // This list is not sorted first: results must follow the order of the given paths. The link
  // "linked" contributes the file inside its target, although the walk above skipped the same
  // link.
  EXPECT_EQ(names, (std::vector<std::string>{"c.jpg", "inside.jpg", "a.jpg", "b.cr3"}));
  // The root gives four files, a.jpg, the odd name, sub/b.cr3 and locked/hidden.jpg, and a.jpg
  // given by itself is counted once more.
  EXPECT_EQ(scan_paths({r, (root / "a.jpg").string()}).size(), 5u);  // "locked" is readable again
}

TEST(Walk, BoundedHandlesKeepTheOrder) {
  TempDir dir;
  fs::path folder = dir.path();
  // Builds a chain of 30 nested folders, far deeper than the small bounds used below. Each level
  // also has a side folder, so after finishing one subfolder the walk must come back to its parent
  // and go on to the other.
  for (int depth = 0; depth < 30; ++depth) {
    for (int i = 0; i < 3; ++i) write_file(folder / ("f" + std::to_string(i) + ".jpg"));
    write_file(folder / ("side" + std::to_string(depth)) / "s.png");
    folder /= "d" + std::to_string(depth);
  }
  write_file(folder / "deepest.mov");
  auto walk = [&](std::size_t bound) {
    std::vector<std::string> paths;
    walk_files(dir.str(), [&](const WalkEntry& e) { paths.push_back(e.path()); }, bound);
    return paths;
  };
  auto unbounded = walk(1000);
  // Each of the 30 levels holds three .jpg files and one .png in its side folder, and the last
  // folder holds the movie: 30 * 4 + 1 = 121.
  EXPECT_EQ(unbounded.size(), 30u * 4 + 1);
  // The lists are compared unsorted, so a bound that made the walk skip, repeat or reorder entries
  // would show. A bound of 1 is the hardest case, with room for a single open folder.
  EXPECT_EQ(walk(2), unbounded);
  EXPECT_EQ(walk(1), unbounded);
  std::vector<std::string> scanned;
  for (const auto& f : scan_paths({dir.str()}, 2)) scanned.push_back(f.path);
  EXPECT_EQ(scanned, unbounded);
}

}  // namespace
}  // namespace fennick::ingest::testing
