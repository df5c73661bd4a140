// Decoding by content: JPEG through TurboJPEG (with DCT scaling when asked),
// PNG through libpng's progressive-free reader, both into 8-bit grey or RGB.
#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/image/image.hpp"

namespace fennick::image {

namespace {

// The product is taken in 64 bits: even two sides of 0x7fffffff and three channels fit without
// wrapping. With three channels, 16384x10922 needs 536838144 bytes and passes; one more row
// exceeds the 536870912 limit.
std::expected<void, std::string> check_budget(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
  if (width == 0 || height == 0) return std::unexpected(std::string("image has no pixels"));
  if (width * height * channels > kMaxPictureBytes) {
    return std::unexpected("image too large to decode: " + std::to_string(width) + "x" + std::to_string(height));
  }
  return {};
}

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// A decompressor that has read the header.
struct JpegHeader {
  std::unique_ptr<void, TjFree> tj;
  int width = 0, height = 0, colorspace = 0;
};

// The handle is returned with the header, so decode_jpeg goes on with the same decompressor while
// probe just drops it. When no handle could be created, the error text is asked for with a null
// handle.
std::expected<JpegHeader, std::string> read_jpeg_header(std::span<const std::uint8_t> file) {
  JpegHeader header{std::unique_ptr<void, TjFree>(tjInitDecompress())};
  if (!header.tj) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  int subsamp = 0;
  if (tjDecompressHeader3(header.tj.get(), file.data(), static_cast<unsigned long>(file.size()), &header.width,
                          &header.height, &subsamp, &header.colorspace) != 0) {
    return std::unexpected(std::string(tjGetErrorStr2(header.tj.get())));
  }
  return header;
}

std::expected<Picture, std::string> decode_jpeg(std::span<const std::uint8_t> file, Size at_least) {
  auto header = read_jpeg_header(file);
  if (!header) return std::unexpected(header.error());
  void* tj = header->tj.get();
  const int width = header->width, height = header->height, colorspace = header->colorspace;
  // The smallest scale whose picture still covers the requested size.
  tjscalingfactor scale{1, 1};
  // Without a full requested size, or when no reduced scale covers it, the scale stays 1/1. For a
  // 4000x3000 file and a request of 1000x700, 1/4 gives 1000x750 and is taken, while 1/8 gives
  // 500x375 and is passed over.
  if (at_least.width > 0 && at_least.height > 0) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
      const auto& f = factors[i];
      // Factors above 1 would enlarge the picture, which the decoder is not used for.
      if (f.num > f.denom) continue;
      auto w = static_cast<std::uint32_t>(TJSCALED(width, f));
      auto h = static_cast<std::uint32_t>(TJSCALED(height, f));
      if (w >= at_least.width && h >= at_least.height &&
          static_cast<double>(f.num) / f.denom < static_cast<double>(scale.num) / scale.denom) {
        scale = f;
      }
    }
  }
  Picture out;
  // TJSCALED rounds up, as the decoder does: 1001 pixels at 1/4 become 251. The buffer must be
  // sized with the same rounding.
  out.width = static_cast<std::uint32_t>(TJSCALED(width, scale));
  out.height = static_cast<std::uint32_t>(TJSCALED(height, scale));
  bool grey = colorspace == TJCS_GRAY;
  out.channels = grey ? 1 : 3;
  // The budget is applied to the scaled size, so a JPEG too large at full size can still be
  // decoded for a small preview.
  if (auto ok = check_budget(out.width, out.height, out.channels); !ok) return std::unexpected(ok.error());
  out.pixels.resize(std::size_t{out.width} * out.height * out.channels);
  // The compressed file is passed again because the handle does not keep it. A pitch of 0 means
  // rows without padding, which matches the buffer size above. TurboJPEG also returns nonzero for
  // mere warnings, so only a fatal error discards the picture; a file with recoverable damage
  // still yields one.
  if (tjDecompress2(tj, file.data(), static_cast<unsigned long>(file.size()), out.pixels.data(),
                    static_cast<int>(out.width), 0, static_cast<int>(out.height), grey ? TJPF_GRAY : TJPF_RGB,
                    0) != 0 &&
      tjGetErrorCode(tj) == TJERR_FATAL) {
    return std::unexpected(std::string(tjGetErrorStr2(tj)));
  }
  return out;
}

// libpng reports errors by longjmp; the message is kept for the caller.
struct PngReader {
  std::span<const std::uint8_t> file;
  std::size_t at = 0;
  char error[256] = {};

  static void read(png_structp png, png_bytep out, png_size_t count) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    // `at` never passes the file's size, so the subtraction cannot wrap, whereas adding count to
    // `at` might. png_error does not return, so the copy runs only when enough bytes remain.
    if (count > self->file.size() - self->at) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, self->file.data() + self->at, count);
    self->at += count;
  }
  static void fail(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngReader*>(png_get_error_ptr(png));
    // At most 255 characters are copied into a zeroed array, so the text stays terminated even
    // when the message is longer.
    std::strncpy(self->error, message, sizeof self->error - 1);
    png_longjmp(png, 1);
  }
  // An empty handler keeps libpng from printing warnings to stderr, its default.
  static void warn(png_structp, png_const_charp) {}
};

// Only plain data lives across the setjmp: the pixel buffer is sized before
// it and filled through raw row pointers.
bool read_png_rows(PngReader& reader, Picture& out, std::vector<png_bytep>& rows, std::string& budget_error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, PngReader::fail, PngReader::warn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Every later png_error lands here through PngReader::fail. png and info are set before this
  // point and not reassigned after it, so both are still valid for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, PngReader::read);
  // Lifts libpng's own default limits on the sides, leaving the decision to check_budget.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int color = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  // These transforms reduce the file's layout to 8-bit grey or RGB: 4-bit grey becomes 8-bit grey,
  // and 16-bit RGBA is scaled to 8 bits and loses its alpha. They must be set before
  // png_read_update_info, which makes png_get_channels report the layout after them.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) png_set_scale_16(png);
  if (color & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  // Needed for interlaced files; png_read_image then runs all the passes itself over the full set
  // of rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  std::uint32_t channels = png_get_channels(png, info);
  if (channels != 1 && channels != 3) png_error(png, "unsupported PNG pixel layout");
  if (auto ok = check_budget(width, height, channels); !ok) {
    budget_error = ok.error();
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  out.width = width;
  out.height = height;
  out.channels = channels;
  out.pixels.resize(std::size_t{width} * height * channels);
  rows.resize(height);
  // Rows lie back to back: in a 10 pixel wide RGB picture row 2 starts at byte 60. The vector must
  // not be resized after this, or the pointers would dangle.
  for (std::size_t y = 0; y < height; ++y) rows[y] = out.pixels.data() + y * width * channels;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The reader, picture and rows live in this frame, outside the one libpng jumps back into, so
// their destructors run normally after a failure. A budget refusal is reported first, then
// libpng's message, then a general text when neither was set.
std::expected<Picture, std::string> decode_png(std::span<const std::uint8_t> file) {
  PngReader reader{file};
  Picture out;
  std::vector<png_bytep> rows;
  std::string budget_error;
  if (!read_png_rows(reader, out, rows, budget_error)) {
    if (!budget_error.empty()) return std::unexpected(budget_error);
    return std::unexpected(reader.error[0] ? std::string(reader.error) : std::string("cannot read PNG"));
  }
  return out;
}

bool is_jpeg(std::span<const std::uint8_t> file) {
  return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

// The size is tested first because png_sig_cmp reads 8 bytes; it returns 0 on a match.
bool is_png(std::span<const std::uint8_t> file) { return file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0; }

const char* kUnknownFormat = "the image format could not be determined";

}  // namespace

std::expected<Size, std::string> probe(std::span<const std::uint8_t> file) {
  if (is_jpeg(file)) {
    auto header = read_jpeg_header(file);
    if (!header) return std::unexpected(header.error());
    return Size{static_cast<std::uint32_t>(header->width), static_cast<std::uint32_t>(header->height)};
  }
  // The IHDR chunk comes first: width and height right after its type.
  if (is_png(file)) {
    // 8 bytes of signature, 4 of chunk length and 4 of chunk type put the width at 16 and the
    // height at 20, so 24 bytes are enough.
    if (file.size() < 24) return std::unexpected(std::string("unexpected end of PNG data"));
    auto be32 = [&](std::size_t at) {
      return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
             (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
    };
    return Size{be32(16), be32(20)};
  }
  return std::unexpected(std::string(kUnknownFormat));
}

// The requested minimum size reaches only the JPEG path; a PNG is decoded at full size.
std::expected<Picture, std::string> decode(std::span<const std::uint8_t> file, DecodeOptions options) {
  if (is_jpeg(file)) return decode_jpeg(file, options.at_least);
  if (is_png(file)) return decode_png(file);
  return std::unexpected(std::string(kUnknownFormat));
}

}  // namespace fennick::image
