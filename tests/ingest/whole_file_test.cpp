// The whole-file checks: each kind whole, cut at every length, written in
// appends, read from a real file, and hostile structures that must end
// without looping, overflowing or reading out of bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "ingest/whole_file.hpp"
#include "media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace fennick::ingest::testing {
namespace {

using fixture_detail::be;
using fixture_detail::box;
using fixture_detail::le;

Completeness verdict_of(const std::string& ext, const std::string& bytes) { return check_whole(ext, MemorySource(bytes)); }

const char* name_of(Completeness c) {
  switch (c) {
    case Completeness::Whole: return "whole";
    case Completeness::Incomplete: return "incomplete";
    case Completeness::Unknown: return "unknown";
  }
  return "?";
}

TEST(WholeFile, EveryKindIsWholeOnlyFromItsEnd) {
  for (const auto& f : media_fixtures()) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(has_whole_check(f.ext));
    // Every length: a cut anywhere before the end is incomplete, never taken
    // for whole nor for another format.
    for (std::size_t length = 0; length <= f.bytes.size(); ++length) {
      const auto want = length < f.whole_from ? Completeness::Incomplete : Completeness::Whole;
      const auto got = verdict_of(f.ext, f.bytes.substr(0, length));
      ASSERT_EQ(name_of(got), std::string(name_of(want))) << "cut at " << length << " of " << f.bytes.size();
    }
  }
}

TEST(WholeFile, AFileWrittenInAppendsIsWholeOnlyAfterTheLast) {
  fennick::testkit::TempDir dir;
  for (const auto& f : media_fixtures()) {
    SCOPED_TRACE(f.name);
    const auto path = dir.path() / f.name;
    std::ofstream out(path, std::ios::binary);
    for (int piece = 1; piece <= 4; ++piece) {
      const std::size_t upto = piece == 4 ? f.bytes.size() : f.whole_from * piece / 4;
      const std::size_t from = piece == 1 ? 0 : f.whole_from * (piece - 1) / 4;
      out << f.bytes.substr(from, upto - from) << std::flush;
      // Read through the file as it stands, as the watch reads it.
      auto file = fennick::fs::ReadFile::open(path, fennick::fs::Links::Refuse);
      ASSERT_TRUE(file);
      EXPECT_EQ(name_of(check_whole(f.ext, FileSource(*file))),
                std::string(name_of(piece == 4 ? Completeness::Whole : Completeness::Incomplete)))
          << "after piece " << piece;
    }
  }
}

TEST(WholeFile, BytesOfAnotherFormatOrAKindWithoutACheckAreLeftToTime) {
  const std::string png = media_fixture("png").bytes;
  struct Case {
    std::string ext;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"jpg", png},                 {"png", "not a picture at all"}, {"mp4", png},
      {"cr2", png},                 {"raf", png},                    {"xmp", media_fixture("jpg").bytes},
      {"", "anything"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(name_of(verdict_of(c.ext, c.bytes)), std::string("unknown"));
  }
  EXPECT_FALSE(has_whole_check("xmp"));
}

// Structures a hostile or damaged file may hold: each ends at once with a
// verdict, never loops, never reads outside the file, never overflows.
TEST(WholeFile, HostileStructuresEndWithAVerdict) {
  auto tiff_le = [](std::uint32_t first_ifd, const std::string& rest) {
    return std::string("II\x2A\0", 4) + le(first_ifd, 4) + rest;
  };
  // One IFD whose next IFD is itself, with one strip inside the file.
  std::string cycle = tiff_le(8, le(2, 2) + le(0x0111, 2) + le(4, 2) + le(1, 4) + le(0, 4) + le(0x0117, 2) +
                                     le(4, 2) + le(1, 4) + le(4, 4) + le(8, 4));
  struct Case {
    std::string name;
    std::string ext;
    std::string bytes;
    Completeness want;
  };
  const std::vector<Case> cases = {
      {"box of 64-bit size near the limit", "mp4",
       be(1, 4) + "mdat" + be(~0ULL, 8) + std::string(16, 'x'), Completeness::Incomplete},
      {"box shorter than its header", "mov", be(4, 4) + "moov", Completeness::Unknown},
      {"box that runs to the end", "m4v", box("ftyp", "isom") + be(0, 4) + "mdat" + "data", Completeness::Unknown},
      {"box of unprintable type", "cr3", be(16, 4) + std::string("\x01\x02\x03\x04", 4) + std::string(8, 'x'),
       Completeness::Unknown},
      {"PNG chunk of 4 GiB", "png", "\x89PNG\r\n\x1A\n" + be(0xFFFFFFFF, 4) + "IDAT", Completeness::Unknown},
      {"JPEG segment shorter than its length field", "jpg", std::string("\xFF\xD8\xFF\xE1\x00\x01", 6),
       Completeness::Unknown},
      {"JPEG of fill bytes only", "jpg", "\xFF\xD8" + std::string(5000, '\xFF'), Completeness::Incomplete},
      {"JPEG with a stray byte where a marker belongs", "jpg", std::string("\xFF\xD8\x12\x34", 4),
       Completeness::Unknown},
      {"IFD that is its own next", "dng", cycle, Completeness::Whole},
      {"first IFD past the end", "nef", tiff_le(0xFFFFFFF0, ""), Completeness::Incomplete},
      {"IFD of 65535 entries past the end", "arw", tiff_le(8, le(0xFFFF, 2)), Completeness::Incomplete},
      {"strip array of 2^32-1 offsets", "pef",
       tiff_le(8, le(1, 2) + le(0x0111, 2) + le(4, 2) + le(0xFFFFFFFF, 4) + le(8, 4) + le(0, 4)),
       Completeness::Incomplete},
      {"strip whose end passes 2^32", "srw",
       tiff_le(8, le(2, 2) + le(0x0111, 2) + le(4, 2) + le(1, 4) + le(0xFFFFFFFF, 4) + le(0x0117, 2) + le(4, 2) +
                      le(1, 4) + le(0xFFFFFFFF, 4) + le(0, 4)),
       Completeness::Incomplete},
      {"TIFF without strips or tiles", "3fr", tiff_le(8, le(0, 2) + le(0, 4)), Completeness::Unknown},
      {"BigTIFF", "dng", std::string("II\x2B\0", 4) + le(8, 4) + std::string(16, '\0'), Completeness::Unknown},
      {"RAF with offsets past the end", "raf",
       "FUJIFILMCCD-RAW " + std::string(68, '\0') + be(0xFFFFFFFF, 4) + be(0xFFFFFFFF, 4) + std::string(16, '\0'),
       Completeness::Incomplete},
      {"RAF with no pieces", "raf", "FUJIFILMCCD-RAW " + std::string(92, '\0'), Completeness::Unknown},
      {"empty file", "jpg", "", Completeness::Incomplete},
      {"empty raw", "cr2", "", Completeness::Incomplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_of(verdict_of(c.ext, c.bytes)), std::string(name_of(c.want)));
  }
}

// Thousands of cut and damaged copies of every fixture: each check ends
// with a verdict, and the sanitizers watch every read.
TEST(WholeFile, DamagedCopiesNeverCrashOrHang) {
  std::mt19937 random(42);
  for (const auto& f : media_fixtures()) {
    for (int round = 0; round < 1500; ++round) {
      std::string bytes = f.bytes.substr(0, random() % (f.bytes.size() + 1));
      const int flips = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < flips && !bytes.empty(); ++i) {
        bytes[random() % bytes.size()] = static_cast<char>(random() % 4 == 0 ? 0xFF : random() % 256);
      }
      (void)verdict_of(f.ext, bytes);
    }
  }
}

}  // namespace
}  // namespace fennick::ingest::testing
