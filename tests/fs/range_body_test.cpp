// Windows of a file sent as request bodies: byte-exact at the stand-in, read
// as they go, and a file cut short fails the send with "early eof".
#include <unistd.h>

#include "fs_fixture.hpp"
#include "platform/fs/range_body.hpp"
#include "platform/http/client.hpp"
#include "standin/server.hpp"

namespace fennick::fs::testing {
namespace {

class RangeBodyTest : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    server.route("PUT", "/parts/(\\d+)", [](const standin::Request&) { return standin::Response::empty(200); });
    server.start();
    auto created = http::Client::create();
    ASSERT_TRUE(created);
    client.emplace(*created);
  }
  void TearDown() override {
    client.reset();
    server.stop();
    FsTest::TearDown();
  }

  std::expected<http::Response, http::Error> send_part(int number, std::shared_ptr<const ReadFile> file,
                                                       std::uint64_t offset, std::uint64_t length) {
    http::Request request("PUT", server.base_url() + "/parts/" + std::to_string(number));
    stream_range(request, std::move(file), offset, length);
    return client->send(std::move(request));
  }

  standin::Server server;
  std::optional<http::Client> client;
};

TEST_F(RangeBodyTest, AThreePartWindowOfTenMebibytesArrivesByteExact) {
  const std::string bytes = patterned(10u << 20);
  auto opened = ReadFile::open(put("video.mp4", bytes));
  ASSERT_TRUE(opened);
  auto file = std::make_shared<const ReadFile>(std::move(*opened));
  // An uneven window and uneven parts, the last one ending at the file's end.
  const std::uint64_t start = (1u << 20) + 7, part = 3u << 20;
  // The last part is what remains: 10485760 - 1048583 - 6291456 = 3145721 bytes, seven short of a
  // full part.
  const std::uint64_t lengths[] = {part, part, bytes.size() - start - 2 * part};
  std::uint64_t offset = start;
  for (int i = 0; i < 3; ++i) {
    auto answer = send_part(i + 1, file, offset, lengths[i]);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    auto seen = server.requests_to("PUT", "/parts/" + std::to_string(i + 1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(lengths[i]));
    EXPECT_EQ(seen[0].body_size, lengths[i]);
    EXPECT_TRUE(seen[0].body == bytes.substr(offset, lengths[i])) << "part " << i + 1 << " differs";
    offset += lengths[i];
  }
  EXPECT_EQ(offset, bytes.size());
}

TEST_F(RangeBodyTest, AFileCutShortFailsWithEarlyEof) {
  auto opened = ReadFile::open(put("clip.mov", patterned(1u << 20)));
  ASSERT_TRUE(opened);
  auto file = std::make_shared<const ReadFile>(std::move(*opened));
  // Measured whole, then cut: a window inside the new end still goes,
  // one across it fails.
  ASSERT_EQ(::truncate((dir / "clip.mov").c_str(), 600 * 1024), 0);
  auto inside = send_part(1, file, 0, 500 * 1024);
  ASSERT_TRUE(inside) << inside.error().message;
  EXPECT_EQ(inside->status, 200);

  // Bytes 512000 to 1024000 fitted the file when it was opened, but it now ends at 614400, so the
  // body runs dry after 102400 of its 512000 bytes.
  auto across = send_part(2, file, 500 * 1024, 500 * 1024);
  ASSERT_FALSE(across);
  EXPECT_TRUE(across.error().message.ends_with(": early eof")) << across.error().message;
  EXPECT_EQ(across.error().kind, http::ErrorKind::Request);
}

TEST_F(FsTest, ReadersStayInsideTheirWindowAndRewind) {
  const std::string bytes = patterned(1000);
  auto opened = ReadFile::open(put("a.bin", bytes));
  ASSERT_TRUE(opened);
  auto file = std::make_shared<const ReadFile>(std::move(*opened));
  RangeBody body = range_body(file, 100, 250);
  RangeBody other = range_body(file, 0, 10);
  EXPECT_EQ(body.length, 250u);

  // Reads until a read yields 0, the mark of the window's end, and keeps only the bytes each read
  // reports, since the last piece may be short.
  auto drain = [](RangeBody& b, std::size_t piece) {
    std::string out, buffer(piece, '\0');
    for (;;) {
      auto got = b.read(buffer);
      EXPECT_TRUE(got);
      if (!got || *got == 0) return out;
      out.append(buffer, 0, *got);
    }
  };
  std::string first(64, '\0');
  // Leaves body 64 bytes in, so that draining the other reader of the same file would show if the
  // two shared a position.
  ASSERT_EQ(*body.read(first), 64u);
  EXPECT_EQ(drain(other, 3), bytes.substr(0, 10));  // its own position
  EXPECT_EQ(first + drain(body, 64), bytes.substr(100, 250));
  ASSERT_TRUE(body.rewind());
  // Rewinding goes back to byte 100, not to the file's start, and a 1000-byte buffer still gets
  // only the window's 250 bytes although the file has 900 from there.
  EXPECT_EQ(drain(body, 1000), bytes.substr(100, 250));
  // A window of no bytes at the very end of the file finishes at once with 0, not with an error.
  RangeBody empty = range_body(file, 1000, 0);
  EXPECT_EQ(drain(empty, 8), "");
}

}  // namespace
}  // namespace fennick::fs::testing
