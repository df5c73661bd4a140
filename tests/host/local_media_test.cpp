// Local media in the real window: the media server on the host's loopback
// origin and scheme, with the catalog deciding what may be served. A staged
// video plays through the loopback origin; a file the catalog does not know
// is refused on both roads.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "harness.hpp"
#include "shell/media_handler.hpp"
#include "platform/image/image.hpp"

namespace fennick::host::testing {
namespace {

// A QuickTime movie of motion-JPEG frames: small, valid, and playable by the
// web view's GStreamer (qtdemux and jpegdec) without any encoder installed.
class MovieWriter {
 public:
  // Builds moov twice because stco holds the absolute file offset of the frame data, which lies
  // behind moov itself. The first pass uses 0 just to learn the size; numbers have a fixed width,
  // so the second pass comes out equally long. With ftyp at 20 bytes and a moov of 700, the data
  // starts at 20 + 700 + 8 = 728, the 8 being mdat's own header.
  static std::string write(const std::vector<std::string>& frames, std::uint16_t width, std::uint16_t height,
                           std::uint32_t fps) {
    std::string ftyp = box("ftyp", "qt  " + be32(0x200) + "qt  ");
    std::string moov = movie(frames, width, height, fps, 0);
    const auto data_at = static_cast<std::uint32_t>(ftyp.size() + moov.size() + 8);
    moov = movie(frames, width, height, fps, data_at);
    std::string mdat;
    for (const auto& frame : frames) mdat += frame;
    return ftyp + moov + box("mdat", mdat);
  }

 private:
  static std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  }
  static std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
  // The size counts its own 8-byte header: a 12-byte body gives 20. It is 32 bits wide, so header
  // and body together must stay below 4 GiB.
  static std::string box(std::string_view type, const std::string& body) {
    return be32(static_cast<std::uint32_t>(body.size() + 8)) + std::string(type) + body;
  }
  static std::string full(std::string_view type, std::uint32_t flags, const std::string& body) {
    return box(type, be32(flags) + body);
  }
  // Identity transform: the first two columns are 16.16 fixed point, where 0x10000 is 1, and the
  // last is 2.30, where 0x40000000 is 1.
  static std::string matrix() {
    return be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) + be32(0) + be32(0) +
           be32(0x40000000);
  }

  static std::string movie(const std::vector<std::string>& frames, std::uint16_t width, std::uint16_t height,
                           std::uint32_t fps, std::uint32_t data_at) {
    const auto count = static_cast<std::uint32_t>(frames.size());
    // Ticks are milliseconds. Ten frames at 10 fps give delta 100 and duration 1000, one second;
    // 30 fps would round down to 33. fps must lie in 1 to 1000: zero divides by zero, and more
    // gives frames of no length.
    const std::uint32_t timescale = 1000, delta = timescale / fps, duration = delta * count;
    std::string mvhd = full("mvhd", 0,
                            be32(0) + be32(0) + be32(timescale) + be32(duration) + be32(0x10000) + be16(0x100) +
                                std::string(10, '\0') + matrix() + std::string(24, '\0') + be32(2));
    // Flags 7 mark the track as enabled and used in both movie and preview; width and height are
    // 16.16, so 64 becomes 0x400000.
    std::string tkhd = full("tkhd", 7,
                            be32(0) + be32(0) + be32(1) + be32(0) + be32(duration) + std::string(8, '\0') +
                                be16(0) + be16(0) + be16(0) + be16(0) + matrix() + be32(width << 16) +
                                be32(height << 16));
    std::string mdhd = full("mdhd", 0, be32(0) + be32(0) + be32(timescale) + be32(duration) + be16(0x55c4) + be16(0));
    std::string hdlr = full("hdlr", 0, "mhlr" + std::string("vide") + std::string(12, '\0') + std::string(1, '\0'));
    std::string vmhd = full("vmhd", 1, std::string(8, '\0'));
    // Flag 1 on the reference says the media is in this same file, so no URL follows.
    std::string dinf = box("dinf", full("dref", 0, be32(1) + full("url ", 1, "")));
    std::string jpeg = std::string(6, '\0') + be16(1) + be16(0) + be16(0) + "appl" + be32(0) + be32(512) +
                       be16(width) + be16(height) + be32(0x480000) + be32(0x480000) + be32(0) + be16(1) +
                       std::string(32, '\0') + be16(24) + be16(0xffff);
    std::string stsd = full("stsd", 0, be32(1) + box("jpeg", jpeg));
    std::string stts = full("stts", 0, be32(1) + be32(count) + be32(delta));
    // A single chunk holds all the frames, back to back as write() joins them; hence stco needs
    // one offset, and the sizes in stsz locate each frame.
    std::string stsc = full("stsc", 0, be32(1) + be32(1) + be32(count) + be32(1));
    std::string sizes;
    for (const auto& frame : frames) sizes += be32(static_cast<std::uint32_t>(frame.size()));
    std::string stsz = full("stsz", 0, be32(0) + be32(count) + sizes);
    std::string stco = full("stco", 0, be32(1) + be32(data_at));
    std::string stbl = box("stbl", stsd + stts + stsc + stsz + stco);
    std::string minf = box("minf", vmhd + dinf + stbl);
    std::string trak = box("trak", tkhd + box("mdia", mdhd + hdlr + minf));
    return box("moov", mvhd + trak);
  }
};

// Red steps by 25 per frame so that frames differ, and green rises by 4 per column. Ten frames
// peak at 225 and 64 columns at 252; larger arguments wrap within the byte. A frame that cannot be
// encoded fails the test and leaves an empty sample.
std::string clip(std::uint16_t width, std::uint16_t height, int frames) {
  std::vector<std::string> jpegs;
  for (int f = 0; f < frames; ++f) {
    image::Picture picture{width, height, 3, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) {
      picture.pixels[i] = static_cast<std::uint8_t>(f * 25);
      picture.pixels[i + 1] = static_cast<std::uint8_t>((i / 3) % width * 4);
      picture.pixels[i + 2] = 128;
    }
    auto encoded = image::encode_jpeg(picture, 80);
    EXPECT_TRUE(encoded) << encoded.error();
    jpegs.push_back(encoded.value_or(""));
  }
  return MovieWriter::write(jpegs, width, height, 10);
}

// The path as the interface puts it into a media URL: one percent-encoded segment.
std::string media_url(const std::string& base, const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = base + "/";
  // Unsigned, since a negative char from a UTF-8 byte would index before `hex`. A space, 0x20,
  // becomes %20 and a slash %2F.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct LocalMedia : ::testing::Test {
  void SetUp() override {
    auto opened = catalog::open_catalog(rig.temp.path() / "catalog.sqlite");
    ASSERT_TRUE(opened) << opened.error().to_string();
    catalog = *opened;
    rig.host->set_media_handler(lib::local_media_handler(catalog));
  }
  std::string stage(const std::string& name, const std::string& bytes) {
    std::string path = (rig.temp.path() / "Shoot day" / name).string();
    std::filesystem::create_directories(rig.temp.path() / "Shoot day");
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the catalog learns of it.
    std::ofstream(path, std::ios::binary) << bytes;
    catalog::StagedFile file{path, name, "mov", bytes.size(), "video"};
    EXPECT_TRUE(catalog->add_staged("ev1", "Wedding", std::nullopt, std::nullopt, {&file, 1}));
    return path;
  }

  HostRig rig;
  std::shared_ptr<catalog::Catalog> catalog;
};

TEST_F(LocalMedia, AStagedVideoPlaysThroughTheLoopbackOrigin) {
  std::string path = stage("clip one.mov", clip(64, 48, 10));
  std::string url = media_url(rig.host->media_base(), path);
  // Listeners are attached before src is set, so neither event can be missed. An error resolves
  // the promise too, which reports its code at once instead of a timeout. dump() quotes and
  // escapes the URL as a script string.
  json outcome = run_js(rig.host->main_view(), R"(
    const video = document.createElement('video');
    video.muted = true;
    const done = new Promise((resolve) => {
      video.addEventListener('canplay', () => resolve({canplay: true, width: video.videoWidth}));
      video.addEventListener('error', () => resolve({error: video.error ? video.error.code : -1}));
    });
    video.src = )" + json(url).dump() + R"(;
    document.body.appendChild(video);
    return await done;
  )");
  EXPECT_EQ(outcome, json({{"canplay", true}, {"width", 64}}));
}

TEST_F(LocalMedia, RangesAndRefusalsOnTheLoopbackOrigin) {
  std::string bytes = clip(32, 24, 3);
  std::string path = stage("short.mov", bytes);
  // Lies in the same folder as the staged file, so the missing catalog entry is what sets it apart
  // in the refusal below.
  std::string secret = (rig.temp.path() / "Shoot day" / "other.mov").string();
  std::ofstream(secret) << "not staged";
  std::string base = rig.host->media_base();
  // Searching from 7 skips the slashes of the scheme; the one found separates the origin for the
  // client from the path that starts each target.
  auto slash = base.find('/', 7);
  httplib::Client client(base.substr(0, slash));
  auto target = [&](const std::string& file) { return media_url(base.substr(slash), file); };

  // The end in Content-Range is inclusive: a file of 5000 bytes answers 100-4999/5000 with 4900
  // bytes of body.
  auto tail = client.Get(target(path).c_str(), {{"Range", "bytes=100-"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->get_header_value("Content-Range"),
            "bytes 100-" + std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()));
  EXPECT_EQ(tail->get_header_value("Content-Type"), "video/quicktime");
  EXPECT_TRUE(tail->body == bytes.substr(100)) << tail->body.size();

  auto whole = client.Get(target(path).c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_TRUE(whole->body == bytes);

  // Starts one past the last byte: in a file of 5000 bytes the last valid start is 4999.
  auto past = client.Get(target(path).c_str(), {{"Range", "bytes=" + std::to_string(bytes.size()) + "-"}});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);
  EXPECT_EQ(past->get_header_value("Content-Range"), "bytes */" + std::to_string(bytes.size()));

  auto refused = client.Get(target(secret).c_str());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(refused->body.empty());
}

}  // namespace
}  // namespace fennick::host::testing
