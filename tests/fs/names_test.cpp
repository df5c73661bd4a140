// Names for files written for the user: one safe component, and free names.
#include "fs_fixture.hpp"
#include "platform/fs/names.hpp"

namespace fennick::fs::testing {
namespace {

// Checks the naming rules as tables of input and expected output, then against a real folder.
// safe_component reduces any text to one path component within kMaxNameBytes, numbered_name puts a
// counter into a name, and free_name gives the first such name not taken in an open Folder. The
// size cap counts bytes, not characters.
TEST(SafeComponent, OneComponentFromAnyText) {
  const std::pair<std::string, std::string> cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"a/b/c.jpg", "c.jpg"},
      {"C:\\shots\\c.jpg", "c.jpg"},
      {"folder/", "download"},
      {"", "download"},
      {" \t\u00A0 ", "download"},
      {".", "download"},
      {"..", "download"},
      {"a/..", "download"},
      {"  Wedding day.jpg  ", "Wedding day.jpg"},
      {"bad\nline\x7F.jpg", "badline.jpg"},
      {std::string("nul\0.jpg", 8), "nul.jpg"},
      {"c1\u0085\u009Fx.jpg", "c1x.jpg"},
      {"caf\xC3.jpg", "caf\uFFFD.jpg"},
      {"..hidden", "..hidden"},
      {"Stra\u00DFe: 1?.jpg", "Stra\u00DFe: 1?.jpg"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(safe_component(name), safe) << name;
  EXPECT_EQ(safe_component("", "original.raw"), "original.raw");
}

TEST(SafeComponent, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem = "x";
  for (int i = 0; i < 200; ++i) stem += "\u00E9";  // two bytes each
  const std::string cut = safe_component(stem + ".jpeg");
  EXPECT_LE(cut.size(), kMaxNameBytes);
  EXPECT_TRUE(cut.ends_with("\u00E9.jpeg")) << cut;
  // One x, 124 two-byte characters and .jpeg make 1 + 248 + 5 = 254 bytes; a 125th character would
  // make 256.
  EXPECT_EQ(cut.size(), 254u);  // 249 would split a character
  EXPECT_EQ(safe_component(std::string(300, 'x')).size(), kMaxNameBytes);
}

TEST(NumberedName, TheNumberGoesBeforeTheLastExtension) {
  const std::tuple<std::string, unsigned, std::string> cases[] = {
      {"photo.jpg", 1, "photo.jpg"},           {"photo.jpg", 2, "photo (2).jpg"},
      {"archive.tar.gz", 3, "archive.tar (3).gz"}, {"README", 2, "README (2)"},
      {".profile", 2, ".profile (2)"},         {"photo.", 2, "photo (2)."},
  };
  // Number 1 leaves the name as it is, and a leading dot starts no extension, so .profile gets its
  // number at the end.
  for (const auto& [name, n, numbered] : cases) EXPECT_EQ(numbered_name(name, n), numbered) << name << " " << n;
  // 251 + 4 bytes leave no room for the five that " (12)" takes, so the stem has to give up some
  // of its own.
  const std::string longest(251, 'x');
  const std::string numbered = numbered_name(longest + ".jpg", 12);
  EXPECT_EQ(numbered.size(), kMaxNameBytes);
  EXPECT_TRUE(numbered.ends_with("x (12).jpg")) << numbered;
}

TEST_F(FsTest, FreeNamesSkipEveryTakenOne) {
  auto folder = Folder::open(dir);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*free_name(*folder, "a.jpg"), "a.jpg");
  put("a.jpg", "");
  put("a (2).jpg", "");
  std::filesystem::create_directory(dir / "a (3).jpg");
  // A folder holds a name as firmly as a file does, so 3 is passed over too.
  EXPECT_EQ(*free_name(*folder, "a.jpg"), "a (4).jpg");
}

}  // namespace
}  // namespace fennick::fs::testing
