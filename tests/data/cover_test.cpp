// Covers from local files: which files qualify, the streamed PUT to storage,
// stalls, storage refusals and URLs that must never be followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <regex>

#include "data/cover.hpp"
#include "data/data_fixture.hpp"

namespace fennick::data {
namespace {

namespace fs = std::filesystem;

TEST(CoverMimeTest, ExtensionsAndTypes) {
  // Case is ignored and leading dots are dropped, however many there are, so callers may pass an
  // extension with or without its dot.
  const std::pair<const char*, const char*> known[] = {
      {"JPG", "image/jpeg"}, {".jpeg", "image/jpeg"}, {"..PNG", "image/png"}, {"webp", "image/webp"},
      {"HeIc", "image/heic"}, {"heif", "image/heif"}, {"mp4", "video/mp4"},   {"mov", "video/quicktime"},
      {"m4v", "video/x-m4v"}, {"webm", "video/webm"},
  };
  for (const auto& [extension, type] : known) EXPECT_EQ(cover_mime_type(extension), type) << extension;
  // The match is on the whole extension: "jpeg2" and "peg" contain or resemble a known one and are
  // still refused, and the dot inside "j.pg" is not dropped as a leading one would be.
  for (const char* refused : {"tif", "gif", "jpe", "", "jpeg2", "peg", "j.pg", "\u212Apg"}) {
    EXPECT_FALSE(cover_mime_type(refused)) << refused;
  }
}

TEST(CoverMimeTest, PathExtensions) {
  // A dot that opens the name starts no extension, so ".jpg" has none, while in "..jpg" the second
  // dot does. A trailing dot gives an empty extension, which differs from having none, and a
  // trailing slash is ignored.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/a/b/Cover.HEIC", "HEIC"}, {"C:\\shots\\clip.webm", "webm"}, {"archive.tar.GZ", "GZ"},
      {"/a/photo", std::nullopt},  {"/a/.jpg", std::nullopt},          {"/a/photo.", ""},
      {"/a.d/photo", std::nullopt}, {"/a/b.jpg/", "jpg"},             {"..jpg", "jpg"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(path_extension(path), extension) << path;
}

class CoverTest : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("fennick-cover-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Held connections are let go before the client and the folder are taken down.
    server.release_stalled();
    DataFixture::TearDown();
    fs::remove_all(dir);
  }

  std::string write_file(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<char>(random());
    fs::path path = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the content is written
    // out before the path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The presigned URL and storage key the service hands out for a new cover.
  std::pair<std::string, std::string> upload_url() {
    auto got = call("cover_upload_url", {{"eventId", event_id}, {"filename", "cover.jpg"}});
    EXPECT_TRUE(got) << got.error();
    return {(*got)["upload_url"], (*got)["cover_image_key"]};
  }

  fs::path dir;
};

// Transfers that must never be taken for stalled, however busy the machine:
// the stall limits of the running program (a finished transfer waits on no tick).
class CoverTransferTest : public CoverTest {
 protected:
  // This has to happen in the constructor: SetUp copies `timings` into the client's options, and a
  // change made after that would not reach the client.
  CoverTransferTest() { timings = api::Timings{}; }
};

TEST_F(CoverTransferTest, TenMebibytesArriveByteIdenticalWithoutAuthorization) {
  std::string path = write_file("Cover.JPG", 10u << 20);
  auto [url, key] = upload_url();
  auto uploaded = call("upload_cover_file", {{"uploadUrl", url}, {"filePath", path}});
  ASSERT_TRUE(uploaded) << uploaded.error();
  EXPECT_EQ(uploaded->dump(), R"({"uploaded":true})");

  auto puts = server.requests_to("PUT", "/storage/" + key);
  ASSERT_EQ(puts.size(), 1u);
  // The presigned URL carries its own signature, so the session's token has no business at the
  // storage host.
  EXPECT_FALSE(puts[0].header("Authorization"));
  EXPECT_EQ(puts[0].header("Content-Type"), "image/jpeg");
  // The length is announced up front from the file's size: 10 << 20 is 10485760 bytes.
  EXPECT_EQ(puts[0].header("Content-Length"), std::to_string(10u << 20));
  {
    auto& events = server.state<standin::EventsState>();
    // The lock ends with this block, before update_event makes the server work on its events
    // again.
    std::lock_guard lock(events.mutex);
    const auto& stored = events.covers.at(key);
    EXPECT_EQ(stored.content_type, "image/jpeg");
    // Compared inside EXPECT_TRUE so that a mismatch does not print ten mebibytes of binary data.
    EXPECT_TRUE(stored.bytes == read_file(path)) << "stored bytes differ";
  }

  // The event is given the storage key, not the upload URL; the service builds the public address
  // from it.
  auto updated = call("update_event", {{"eventId", event_id}, {"payload", {{"cover_image_key", key}}}});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ((*updated)["cover_image_url"], server.base_url() + "/storage/" + key);
}

TEST_F(CoverTest, EmptyFileAndVideoType) {
  // An empty file is still a valid cover: the PUT goes out with a length of 0 instead of being
  // skipped.
  std::string path = write_file("clip.webm", 0);
  auto [url, key] = upload_url();
  ASSERT_TRUE(call("upload_cover_file", {{"uploadUrl", url}, {"filePath", path}}));
  auto puts = server.requests_to("PUT", "/storage/" + key);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].header("Content-Type"), "video/webm");
  EXPECT_EQ(puts[0].header("Content-Length"), "0");
  EXPECT_EQ(puts[0].body, "");
}

TEST_F(CoverTest, StalledTransferGivesUp) {
  std::string path = write_file("cover.png", 4u << 20);
  auto [url, key] = upload_url();
  // The server stops reading after 64 KiB while the file has 4 MiB, far more than it will take in,
  // so the sender gets stuck partway.
  server.fault("PUT", "/storage/.*", standin::Fault{.stop_reading_after = 64 * 1024});
  const std::string text = error_of("upload_cover_file", {{"uploadUrl", url}, {"filePath", path}});
  const std::regex stalled(R"(transient: transfer stalled: no progress for \d+s after (\d+) of 4194304 bytes)");
  std::smatch match;
  // `match` points into `text`, which must therefore stay a named string for as long as the groups
  // are read.
  ASSERT_TRUE(std::regex_match(text, match, stalled)) << text;
  EXPECT_LT(std::stoull(match[1].str()), 4194304u);
}

TEST_F(CoverTest, LocalRefusalsNeverTouchTheNetwork) {
  const std::string missing = (dir / "missing.jpeg").string();
  const std::string url = server.base_url() + "/storage/covers/x?X-Signature=standin-presigned";
  // None of these paths exists yet. The first four still report the format, which shows that the
  // name is judged before the file is opened; the last two have a known extension and fail at the
  // open or at the file type.
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "photo").string(), "Unsupported cover format: unknown"},
      {(dir / ".jpg").string(), "Unsupported cover format: unknown"},
      {(dir / "photo.").string(), "Unsupported cover format: unknown"},
      {(dir / "archive.tar.GZ").string(), "Unsupported cover format: GZ"},
      {missing, "Couldn't open " + missing + ": No such file or directory"},
      {(dir / "folder.jpg").string(), "Couldn't open " + (dir / "folder.jpg").string() + ": not a regular file"},
  };
  // A folder can carry a cover's extension, so a good name alone does not settle that the path is
  // a file.
  fs::create_directory(dir / "folder.jpg");
  for (const auto& [path, expected] : cases) EXPECT_EQ(error_of("upload_cover_file", {{"uploadUrl", url}, {"filePath", path}}), expected);
  EXPECT_TRUE(server.requests().empty());
}

// Only http and https URLs are followed, and the file is not opened for any other.
TEST_F(CoverTest, OtherSchemesFailBeforeTheFileIsOpened) {
  // The extension is a supported one and the file is absent, so opening it first would give
  // "Couldn't open" in place of the URL error.
  const std::string missing = (dir / "missing.jpg").string();
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://h/x", "/storage/covers/x", "not a url"}) {
    SCOPED_TRACE(url);
    const std::string text = error_of("upload_cover_file", {{"uploadUrl", url}, {"filePath", missing}});
    EXPECT_TRUE(text.starts_with("network error: error building request: ")) << text;
    EXPECT_EQ(text.find("Couldn't open"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

// Opening a FIFO for reading waits for a writer; the upload must refuse it at
// once instead of holding a blocking worker for ever.
TEST_F(CoverTest, AFifoIsRefusedWithoutBlocking) {
  const std::string fifo = (dir / "x.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto [url, key] = upload_url();
  // The async policy is needed: a deferred task would not start during the timed wait, which would
  // then not report ready. The future also joins its task when destroyed, so a blocked upload
  // would hang the test even after a failed check.
  auto answer = std::async(std::launch::async,
                           [&] { return invoke("upload_cover_file", Json{{"uploadUrl", url}, {"filePath", fifo}}); });
  // Only a guard against hanging the suite: a blocked open is let go by a
  // writer, and the upload then fails the checks below.
  if (answer.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "upload_cover_file blocked on a FIFO";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  auto got = answer.get();
  ASSERT_FALSE(got) << got->dump();
  EXPECT_EQ(got.error(), "Couldn't open " + fifo + ": not a regular file");
  EXPECT_TRUE(server.requests_to("PUT", "/storage/" + key).empty());
}

// A storage answer that breaks off may not have stored the file.
TEST_F(CoverTest, ABrokenOffSuccessIsANetworkError) {
  std::string path = write_file("cover.jpg", 1000);
  auto [url, key] = upload_url();
  // The status says 200, but the body ends after 10 of 4096 bytes; success is reported on a
  // complete answer, not on the status alone.
  server.fault("PUT", "/storage/.*", standin::Fault{.status = 200, .body = std::string(4096, 'x'), .cut_body_at = 10});
  const std::string text = error_of("upload_cover_file", {{"uploadUrl", url}, {"filePath", path}});
  EXPECT_TRUE(text.starts_with("network error: error reading response body for url (")) << text;
  // The message may name the URL but must drop its query, since the signature there is what grants
  // the upload.
  EXPECT_EQ(text.find("X-Signature"), std::string::npos) << text;
}

TEST_F(CoverTest, StorageRefusalIsBackendNeverForbidden) {
  std::string path = write_file("cover.jpg", 1000);
  auto [url, key] = upload_url();
  // Without its query the URL has no signature, and storage answers 403. Elsewhere a 403 from the
  // service reads "forbidden"; here it concerns the link and not the user's rights, so it stays a
  // backend error.
  const std::string unsigned_url = url.substr(0, url.find('?'));
  EXPECT_EQ(error_of("upload_cover_file", {{"uploadUrl", unsigned_url}, {"filePath", path}}),
            "backend 403: SignatureDoesNotMatch");
}

TEST_F(CoverTest, CoverFromAGalleryPhoto) {
  auto ids = add_photos(1);
  auto got = call("cover_from_media", {{"eventId", event_id}, {"mediaId", ids[0]}});
  ASSERT_TRUE(got) << got.error();
  // at(0) throws when no request was recorded, which fails the test instead of reading past the
  // end.
  auto body = server.requests_to("POST", "/events/" + encoded_event() + "/cover-from-media").at(0).body;
  EXPECT_EQ(body, R"({"media_id":)" + std::to_string(ids[0]) + "}");
  EXPECT_TRUE((*got)["cover_image_url"].is_string());
}

}  // namespace
}  // namespace fennick::data
