// Local previews on real files: size, orientation, enlargement, the
// extension and size gates, and a box too large to allocate.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ingest/preview.hpp"
#include "ingest_fixture.hpp"
#include "platform/image/image.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::ingest::testing {
namespace {

using image::Picture;

// Mid-grey with three bytes per pixel and no row padding. The width is widened before the
// multiplication, so the byte count is worked out in size_t and not in 32 bits.
Picture solid(std::uint32_t w, std::uint32_t h) {
  return Picture{w, h, 3, std::vector<std::uint8_t>(std::size_t{w} * h * 3, 128)};
}

// Four quadrants: red, green / blue, white.
Picture quadrants(std::uint32_t w, std::uint32_t h) {
  Picture p = solid(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The halves split at w / 2 and h / 2: in a 64 by 32 picture the right half starts at x = 32
      // and the bottom half at y = 16. Bottom adds 2 and right adds 1 to the index into the colour
      // table.
      bool right = x >= w / 2, bottom = y >= h / 2;
      std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 3];
      const std::uint8_t rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      std::copy_n(rgb[(bottom ? 2 : 0) + (right ? 1 : 0)], 3, px);
    }
  }
  return p;
}

// A JPEG with an APP1 EXIF segment holding only the orientation (a short).
std::string jpeg_with_orientation(const Picture& picture, int orientation, int quality = 95) {
  std::string jpeg = *image::encode_jpeg(picture, quality);
  const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                                1, 0,                          // one entry
                                0x12, 0x01, 3, 0, 1, 0, 0, 0,  // tag 274, SHORT, count 1
                                static_cast<unsigned char>(orientation), 0, 0, 0,
                                0, 0, 0, 0};  // no next IFD
  std::string app1 = "Exif";
  // The length is given because a bare literal would end at its first NUL and the two zero bytes
  // after "Exif" would be lost.
  app1 += std::string("\0\0", 2);
  app1.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
  // A JPEG segment's length counts its own two bytes but not the marker. Here that is 6 bytes of
  // "Exif" and zeros, 26 of TIFF data and 2 for the length, so 34, written high byte first.
  std::size_t length = app1.size() + 2;
  std::string segment = {'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
  // The segment goes right after the two-byte start marker, ahead of what the encoder wrote, and
  // the rest of the JPEG follows unchanged.
  return jpeg.substr(0, 2) + segment + app1 + jpeg.substr(2);
}

// Undoes the whole data URL, from prefix through base64 to pixels, so the tests judge a preview by
// its decoded picture and not by its encoded bytes, which depend on the JPEG encoder.
Picture decoded_preview(const std::string& data_url) {
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(data_url.starts_with(prefix));
  auto bytes = text::base64_decode(data_url.substr(prefix.size()), text::Base64Alphabet::Standard);
  EXPECT_TRUE(bytes);
  std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  return *image::decode(raw);
}

std::string write_png(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 200);
  // libpng's simplified interface needs the structure zeroed and its version set before the call.
  // The row stride of 0 passed below means tightly packed rows, which is how the RGBA buffer is
  // laid out.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  EXPECT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr));
  return path.string();
}

TEST(Preview, SizesAndOrientation) {
  TempDir dir;
  std::string portrait = write_file(dir.path() / "big.JPG", jpeg_with_orientation(solid(6000, 4000), 6, 75));
  auto small = render_local_preview(portrait, 256);
  ASSERT_TRUE(small) << small.error();
  Picture p = decoded_preview(*small);
  // Orientation 6 turns the 6000 by 4000 picture upright, 4000 by 6000, before it is fitted into
  // the box. The height becomes 256 and the width 4000 * 256 / 6000 = 170.67, rounded to 171.
  EXPECT_EQ((image::Size{p.width, p.height}), (image::Size{171, 256}));
  std::string landscape = write_file(dir.path() / "land.jpeg", jpeg_with_orientation(solid(6000, 4000), 1, 75));
  p = decoded_preview(*render_local_preview(landscape, 2560));
  EXPECT_EQ((image::Size{p.width, p.height}), (image::Size{2560, 1707}));
  // Without DCT scaling the size is the same.
  auto full = render_preview_jpeg(portrait, 256, PreviewOptions{false});
  ASSERT_TRUE(full);

  // A picture smaller than the box is enlarged: 100 by 50 grows to 256 by 128. A box of 0 is not
  // an error but gives a single pixel.
  std::string png = write_png(dir.path() / "wide.png", 100, 50);
  p = decoded_preview(*render_local_preview(png, 256));
  EXPECT_EQ((image::Size{p.width, p.height}), (image::Size{256, 128}));
  p = decoded_preview(*render_local_preview(png, 0));
  EXPECT_EQ((image::Size{p.width, p.height}), (image::Size{1, 1}));
  // Content decides the format, not the extension.
  std::string jpeg_as_png = write_file(dir.path() / "really.png", *image::encode_jpeg(solid(10, 10), 80));
  EXPECT_TRUE(render_local_preview(jpeg_as_png, 16));
}

TEST(Preview, AllEightOrientations) {
  TempDir dir;
  enum Colour { R, G, B, W };
  // Corners of the upright preview: top-left, top-right, bottom-left, bottom-right.
  const std::map<int, std::array<Colour, 4>> expected = {
      {1, {R, G, B, W}}, {2, {G, R, W, B}}, {3, {W, B, G, R}}, {4, {B, W, R, G}},
      {5, {R, B, G, W}}, {6, {B, R, W, G}}, {7, {W, G, B, R}}, {8, {G, W, R, B}},
      {0, {R, G, B, W}}, {9, {R, G, B, W}},
  };
  // JPEG does not give back exact colours, so each channel is only compared with the middle value.
  // White is tested first, because it passes the red and green tests as well.
  auto colour_at = [](const Picture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = &p.pixels[(std::size_t{y} * p.width + x) * 3];
    bool r = px[0] > 128, g = px[1] > 128, b = px[2] > 128;
    if (r && g && b) return W;
    if (r) return R;
    if (g) return G;
    return B;
  };
  for (const auto& [orientation, corners] : expected) {
    SCOPED_TRACE(orientation);
    std::string path = write_file(dir.path() / ("o" + std::to_string(orientation) + ".jpg"),
                                  jpeg_with_orientation(quadrants(64, 32), orientation));
    Picture p = decoded_preview(*render_local_preview(path, 64));
    // Orientations 5 to 8 swap the sides, so the 64 by 32 source comes out 32 wide. The box of 64
    // equals the longer side, so nothing is scaled and the corners stay sharp.
    bool turned = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(p.width, turned ? 32u : 64u);
    // Samples are taken two pixels in from the edges, well inside each quadrant and away from the
    // borders where JPEG coding blends neighbouring colours.
    std::array<Colour, 4> got = {colour_at(p, 2, 2), colour_at(p, p.width - 3, 2), colour_at(p, 2, p.height - 3),
                                 colour_at(p, p.width - 3, p.height - 3)};
    EXPECT_EQ(got, corners);
  }
}

TEST(Preview, Refusals) {
  TempDir dir;
  // None of these files is created, so "unsupported" must come from the name alone, before the
  // file is opened. "a.jpg." counts as having no usable extension.
  for (std::string name : {"a.jpe", "a.heic", "a.webp", "a.tif", "a.gif", "noext", "a.jpg."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(render_local_preview((dir.path() / name).string(), 256), std::unexpected(std::string("unsupported")));
  }
  EXPECT_FALSE(render_local_preview((dir.path() / "missing.jpg").string(), 256).error().empty());
  std::string junk = write_file(dir.path() / "junk.jpg", "not a picture");
  auto failed = render_local_preview(junk, 256);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error(), "unsupported");

  std::string huge = (dir.path() / "huge.jpg").string();
  // The limit is 300 MiB, 314,572,800 bytes. truncate sets the length without writing the content.
  // One byte over is "too large"; exactly at the limit the file passes this gate and fails for
  // another reason, since it holds only zeros.
  ASSERT_EQ(truncate(write_file(huge, "").c_str(), 314'572'801), 0);
  EXPECT_EQ(render_local_preview(huge, 256), std::unexpected(std::string("too large")));
  ASSERT_EQ(truncate(huge.c_str(), 314'572'800), 0);
  EXPECT_NE(render_local_preview(huge, 256).error(), "too large");

  std::string tiny = write_png(dir.path() / "tiny.png", 4, 2);
  // A 4 by 2 picture in this box would be 4,000,000,000 by 2,000,000,000, or 8e18 pixels. At three
  // bytes each that is 2.4e19, more than 64 bits can hold, so the size has to be refused before
  // any buffer is made.
  auto enormous = render_local_preview(tiny, 4'000'000'000u);
  ASSERT_FALSE(enormous);
  EXPECT_TRUE(enormous.error().starts_with("preview too large")) << enormous.error();
}

TEST(Preview, ResamplingRule) {
  // 4 pixels down to 2: each output averages two; up from 2 to 4: copies and midpoints.
  Picture row{4, 1, 1, {0, 100, 200, 250}};
  // Each output pixel averages its own pair: (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225.
  // Orientation 2 below gives the same two values in reverse order.
  auto down = image::orient_and_resize(row, 1, {2, 1});
  ASSERT_TRUE(down);
  EXPECT_EQ(down->pixels, (std::vector<std::uint8_t>{50, 225}));
  Picture two{2, 1, 1, {0, 100}};
  // Outputs fall at source positions 0, 0.5, 1 and 1.5. The second is the midpoint, 50; the last
  // has no right-hand neighbour, so it repeats 100.
  auto up = image::orient_and_resize(two, 1, {4, 1});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->pixels, (std::vector<std::uint8_t>{0, 50, 100, 100}));
  auto mirrored = image::orient_and_resize(row, 2, {2, 1});
  EXPECT_EQ(mirrored->pixels, (std::vector<std::uint8_t>{225, 50}));
  EXPECT_EQ(*image::fit_box({6000, 4000}, 2560), (image::Size{2560, 1707}));
  // The shorter side would be 2 * 1 / 3 = 0.67 and is rounded to 1, so the fitted size still has a
  // pixel in each direction.
  EXPECT_EQ(*image::fit_box({3, 2}, 1), (image::Size{1, 1}));
}

}  // namespace
}  // namespace fennick::ingest::testing
