/*
 * Draws landscapes by arithmetic alone, compresses them with TurboJPEG and, for a clip, packs a
 * run of such frames into an AVI. Equal arguments give equal pixels, and nothing is shared between
 * calls. The AVI is built from the inside out, because each chunk's header states the size of data
 * that must already be complete.
 */
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "standin/demo.hpp"

namespace fennick::standin {
namespace {

// A landscape of three bands (sky, hills, ground) with a sun, tinted by the
// seed, so every demo photo looks different and thumbnails are recognisable.
std::vector<unsigned char> landscape(int width, int height, int seed, double shift) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  // 47 and 360 share no factor, so 360 successive seeds give 360 different hues: seed 1 gives 47
  // degrees, seed 8 gives 376 - 360 = 16.
  const double hue = (seed * 47 % 360) / 360.0 * 6.2831853;
  // The sun stays between 0.2 and 0.8 of the width. Seed 1 without shift puts it at 0.2 + 0.6 *
  // 0.37 = 0.422, or x = 506 of 1200.
  const double sun_x = width * (0.2 + 0.6 * std::fmod(seed * 0.37 + shift, 1.0));
  const double sun_y = height * 0.3, sun_r = height * 0.09;
  for (int y = 0; y < height; ++y) {
    const double fy = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width;
      // The ridge lies between 0.43 and 0.67 of the height, so the ground, 0.18 below it, starts
      // at 0.85 at the latest and always shows.
      const double hill = 0.55 + 0.08 * std::sin(fx * 9.0 + seed) + 0.04 * std::sin(fx * 23.0 + shift * 6.0);
      double r, g, b;
      if (fy < hill) {  // sky
        r = 120 + 110 * fy + 40 * std::cos(hue);
        g = 150 + 60 * fy + 30 * std::sin(hue);
        b = 235 - 80 * fy;
      } else if (fy < hill + 0.18) {  // hills
        r = 60 + 40 * std::cos(hue + 1.0);
        g = 110 + 50 * std::sin(fx * 5.0 + seed);
        b = 70;
      } else {  // ground
        r = 150 + 40 * std::sin(hue + fx * 3.0);
        g = 120 + 30 * fy;
        b = 80;
      }
      const double dx = x - sun_x, dy = y - sun_y;
      // Painted over the sky: the disc ends at 0.39 of the height, above the highest ridge.
      if (dx * dx + dy * dy < sun_r * sun_r) r = 255, g = 214, b = 120;
      auto* px = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Converting a double outside the target's range is undefined, so the clamp protects changes
      // to the colour formulas.
      px[0] = static_cast<unsigned char>(std::clamp(r, 0.0, 255.0));
      px[1] = static_cast<unsigned char>(std::clamp(g, 0.0, 255.0));
      px[2] = static_cast<unsigned char>(std::clamp(b, 0.0, 255.0));
    }
  }
  return rgb;
}

std::string encode(const std::vector<unsigned char>& rgb, int width, int height) {
  tjhandle handle = tjInitCompress();
  if (!handle) throw std::runtime_error("turbojpeg unavailable");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // TurboJPEG allocates `out`, which is why it is copied and released with tjFree before any
  // throw. Pitch 0 means rows without padding, as landscape() lays them out.
  int rc = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
  std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
  tjFree(out);
  tjDestroy(handle);
  if (rc != 0) throw std::runtime_error("jpeg encoding failed");
  return bytes;
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}
std::string chunk(std::string_view id, const std::string& data) {
  std::string out(id);
  put32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  // RIFF chunks start at even offsets. The pad byte is not counted in the size: 3 bytes of data
  // state 3 but occupy 4.
  if (data.size() % 2) out += '\0';
  return out;
}
std::string list(std::string_view type, const std::string& data) { return chunk("LIST", std::string(type) + data); }

}  // namespace

std::string demo_jpeg(int width, int height, int seed) {
  return encode(landscape(width, height, seed, 0.0), width, height);
}

std::string demo_avi(int width, int height, int frames, int fps, int seed) {
  std::vector<std::string> jpegs;
  std::uint32_t largest = 0;
  for (int i = 0; i < frames; ++i) {
    // The seed stays fixed so the colours hold, while the shift runs from 0 to just under 1 and
    // moves the sun and the ridge's ripple.
    jpegs.push_back(encode(landscape(width, height, seed, static_cast<double>(i) / frames), width, height));
    largest = std::max<std::uint32_t>(largest, static_cast<std::uint32_t>(jpegs.back().size()));
  }
  std::string avih;  // main header
  // The first value is the microseconds per frame, 83333 at 12 fps, so `fps` must not be 0. Flag
  // 0x10 announces the index written at the end.
  for (std::uint32_t v : {1000000u / fps, largest * fps, 0u, 0x10u, static_cast<std::uint32_t>(frames), 0u, 1u,
                          largest, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0u, 0u,
                          0u, 0u}) {
    put32(avih, v);
  }
  std::string strh = "vidsMJPG";  // stream header
  // Rate over scale gives the speed: fps / 1 frames a second.
  for (std::uint32_t v : {0u, 0u, 0u, 1u, static_cast<std::uint32_t>(fps), 0u, static_cast<std::uint32_t>(frames),
                          largest, 0xffffffffu, 0u}) {
    put32(strh, v);
  }
  for (int v : {0, 0, width, height}) put16(strh, static_cast<std::uint16_t>(v));
  std::string strf;  // BITMAPINFOHEADER
  for (std::uint32_t v : {40u, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}) put32(strf, v);
  put16(strf, 1);
  put16(strf, 24);
  strf += "MJPG";
  for (std::uint32_t v : {static_cast<std::uint32_t>(width * height * 3), 0u, 0u, 0u, 0u}) put32(strf, v);

  std::string movi = "movi", index;
  for (const auto& jpeg : jpegs) {
    index += "00dc";
    put32(index, 0x10);  // key frame
    // Taken before the frame is appended, and counted from the "movi" tag: the first frame is at
    // 4.
    put32(index, static_cast<std::uint32_t>(movi.size()));
    put32(index, static_cast<std::uint32_t>(jpeg.size()));
    movi += chunk("00dc", jpeg);
  }
  // `movi` already begins with its list type, so it goes through chunk(); list() would add a
  // second one.
  std::string body = "AVI " + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
                     chunk("LIST", movi) + chunk("idx1", index);
  return chunk("RIFF", body);
}

}  // namespace fennick::standin
