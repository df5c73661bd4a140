// Small generated media files of every kind the whole-file checks know: real
// structure (segments, chunks, boxes, IFDs, a RAF header) around filler
// bytes, each with the length from which its format calls it whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fennick::ingest::testing {

struct MediaFixture {
  std::string name;  // a file name with the kind's extension
  std::string ext;
  std::string bytes;
  std::size_t whole_from = 0;  // shorter is incomplete; this long or longer is whole
};

namespace fixture_detail {

inline std::string be(std::uint64_t value, int width) {
  std::string out(width, '\0');
  for (int i = width - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<char>(value & 0xFF);
  return out;
}

inline std::string le(std::uint64_t value, int width) {
  std::string out(width, '\0');
  for (int i = 0; i < width; ++i, value >>= 8) out[i] = static_cast<char>(value & 0xFF);
  return out;
}

// Filler that never holds 0xFF, so coded JPEG data has only the markers put in on purpose.
inline std::string filler(std::size_t n, int seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((seed + i * 7) % 0xFE);
  return out;
}

inline std::string segment(unsigned char marker, const std::string& payload) {
  return std::string("\xFF") + static_cast<char>(marker) + be(payload.size() + 2, 2) + payload;
}

inline std::string box(const std::string& type, const std::string& payload) {
  return be(payload.size() + 8, 4) + type + payload;
}

inline std::string large_box(const std::string& type, const std::string& payload) {
  return be(1, 4) + type + be(payload.size() + 16, 8) + payload;
}

inline std::string chunk(const std::string& type, const std::string& payload) {
  return be(payload.size(), 4) + type + payload + std::string(4, '\0');
}

// A TIFF-based RAW: IFD0 with two strips (their offsets and lengths out of
// line), a SubIFD with one tile, an Exif IFD, and IFD1 with a JPEG preview;
// the tile is the file's last bytes.
inline std::string tiff(bool big, const std::string& magic) {
  auto n16 = [&](std::uint64_t v) { return big ? be(v, 2) : le(v, 2); };
  auto n32 = [&](std::uint64_t v) { return big ? be(v, 4) : le(v, 4); };
  auto entry = [&](int tag, int type, std::uint64_t count, std::string value) {
    value.resize(4, '\0');
    return n16(tag) + n16(type) + n32(count) + value;
  };
  auto ifd = [&](const std::vector<std::string>& entries, std::uint64_t next) {
    std::string out = n16(entries.size());
    for (const auto& e : entries) out += e;
    return out + n32(next);
  };
  constexpr std::uint64_t kIfd0 = 8, kIfd1 = 62, kSub = 92, kExif = 122, kArrays = 140, kData = 164;
  constexpr std::uint64_t kStrip = 300, kJpeg = 200, kTile = 400;
  const std::uint64_t strip1 = kData, strip2 = strip1 + kStrip, jpeg = strip2 + kStrip, tile = jpeg + kJpeg;
  std::string out = std::string(big ? "MM" : "II") + magic + n32(kIfd0);
  out += ifd({entry(0x0111, 4, 2, n32(kArrays)), entry(0x0117, 4, 2, n32(kArrays + 8)),
              entry(0x014A, 4, 1, n32(kSub)), entry(0x8769, 4, 1, n32(kExif))},
             kIfd1);
  out += ifd({entry(0x0201, 4, 1, n32(jpeg)), entry(0x0202, 4, 1, n32(kJpeg))}, 0);
  out += ifd({entry(0x0144, 4, 1, n32(tile)), entry(0x0145, 3, 1, n16(kTile))}, 0);
  out += ifd({entry(0x829A, 5, 1, n32(kArrays + 16))}, 0);
  out += n32(strip1) + n32(strip2) + n32(kStrip) + n32(kStrip) + n32(1) + n32(250);
  out += filler(kStrip, 1) + filler(kStrip, 2) + filler(kJpeg, 3) + filler(kTile, 4);
  return out;
}

}  // namespace fixture_detail

inline std::vector<MediaFixture> media_fixtures() {
  using namespace fixture_detail;
  std::vector<MediaFixture> out;

  // A JPEG with an Exif thumbnail (whose end marker must not count), fill
  // bytes before a marker, stuffed bytes and a restart marker in the coded
  // data, a second scan, and a second image after the main one's end.
  {
    const std::string thumb = "\xFF\xD8" + segment(0xDB, filler(65, 3)) + "\xFF\xD9";
    std::string main = "\xFF\xD8" + segment(0xE1, std::string("Exif\0\0", 6) + thumb) +
                       segment(0xDB, filler(65, 4)) + "\xFF\xFF" + segment(0xC0, filler(15, 5)).substr(1) +
                       segment(0xC4, filler(30, 6)) + segment(0xDA, filler(10, 7)) + filler(400, 8) + std::string("\xFF\x00", 2) +
                       filler(300, 9) + "\xFF\xD3" + filler(300, 10) + segment(0xDA, filler(10, 11)) +
                       filler(200, 12) + "\xFF\xD9";
    const std::size_t whole = main.size();
    out.push_back({"IMG_0001.jpg", "jpg", main + "\xFF\xD8" + filler(150, 13) + "\xFF\xD9", whole});
  }
  {
    std::string png = "\x89PNG\r\n\x1A\n" + chunk("IHDR", filler(13, 1)) + chunk("IDAT", filler(500, 2)) +
                      chunk("IDAT", filler(500, 3)) + chunk("IEND", "");
    out.push_back({"IMG_0002.png", "png", png, png.size()});
  }
  // Movies: the index after the media data, and a raw with its index first
  // and its media data in a box of 64-bit size.
  {
    std::string mp4 = box("ftyp", std::string("isom\0\0\0\0isommp41", 16)) + box("mdat", filler(1200, 4)) +
                      box("moov", box("mvhd", filler(100, 5)) + box("trak", filler(200, 6)));
    out.push_back({"CLIP.mp4", "mp4", mp4, mp4.size()});
  }
  {
    std::string cr3 = box("ftyp", std::string("crx \0\0\0\1crx isom", 16)) +
                      box("moov", box("uuid", filler(150, 1)) + box("trak", filler(200, 2))) +
                      box("uuid", filler(300, 3)) + large_box("mdat", filler(1500, 4));
    out.push_back({"IMG_0003.CR3", "cr3", cr3, cr3.size()});
  }
  {
    std::string heic = box("ftyp", std::string("heic\0\0\0\0mif1heic", 16)) + box("meta", filler(300, 1)) + box("mdat", filler(900, 2));
    out.push_back({"IMG_0004.heic", "heic", heic, heic.size()});
  }
  {
    std::string cr2 = tiff(false, std::string("\x2A\x00", 2));
    out.push_back({"IMG_0005.CR2", "cr2", cr2, cr2.size()});
    std::string nef = tiff(true, std::string("\x00\x2A", 2));
    out.push_back({"DSC_0006.NEF", "nef", nef, nef.size()});
    std::string orf = tiff(false, "RO");
    out.push_back({"P0007.ORF", "orf", orf, orf.size()});
    std::string rw2 = tiff(false, std::string("U\x00", 2));
    out.push_back({"P0008.RW2", "rw2", rw2, rw2.size()});
  }
  {
    std::string header = "FUJIFILMCCD-RAW 0201FF129502X-T4" + std::string(28, '\0') + "0100" + std::string(20, '\0');
    constexpr std::uint64_t kJpeg = 148, kMeta = 348, kCfa = 448;
    header += be(kJpeg, 4) + be(200, 4) + be(kMeta, 4) + be(100, 4) + be(kCfa, 4) + be(500, 4);
    header.resize(kJpeg, '\0');
    std::string raf = header + filler(200, 1) + filler(100, 2) + filler(500, 3);
    out.push_back({"DSCF0009.RAF", "raf", raf, raf.size()});
  }
  return out;
}

// The first fixture of that kind.
inline MediaFixture media_fixture(const std::string& ext) {
  for (auto& f : media_fixtures()) {
    if (f.ext == ext) return f;
  }
  return {};
}

}  // namespace fennick::ingest::testing
