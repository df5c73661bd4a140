// The window's media handler over a real catalog and real files: the length
// and the bytes come from one opened handle, and a link put in a known file's
// place is never opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalog/catalog.hpp"
#include "shell/media_handler.hpp"
#include "platform/text/encoding.hpp"
#include "support/temp_dir.hpp"

namespace fennick::lib::testing {
namespace {

TEST(MediaHandler, ALinkInAStagedFilesPlaceIsRefused) {
  testkit::TempDir dir{"fennick-media-handler"};
  auto opened = catalog::open_catalog(dir.path() / "catalog.sqlite");
  ASSERT_TRUE(opened) << opened.error().to_string();
  const std::string clip = (dir.path() / "clip.mp4").string();
  const std::string secret = (dir.path() / "key.mp4").string();
  std::ofstream(clip, std::ios::binary) << "0123456789";
  std::ofstream(secret, std::ios::binary) << "private key bytes";
  catalog::StagedFile file{clip, "clip.mp4", "mp4", 10, "video"};
  ASSERT_TRUE((*opened)->add_staged("e", "E", {}, {}, std::span(&file, 1)));
  auto handler = local_media_handler(*opened);
  host::MediaRequest request{"GET", "fnkmedia://localhost/" + *text::encode_path_segment(clip), clip, {}, "main"};

  auto served = handler(request);
  EXPECT_EQ(served.status, 200);
  ASSERT_TRUE(served.range);
  EXPECT_EQ(served.range->length, 10u);

  std::filesystem::remove(clip);
  std::filesystem::create_symlink(secret, clip);
  auto refused = handler(request);
  EXPECT_EQ(refused.status, 404);
  EXPECT_FALSE(refused.range);
}

}  // namespace
}  // namespace fennick::lib::testing
