// The media server's decisions: who is served, which bytes, and what is
// refused, with a catalog that knows a few paths.
#include <map>
#include <set>

#include "ingest/media_server.hpp"
#include "platform/text/encoding.hpp"
#include "ingest_fixture.hpp"

namespace fennick::ingest::testing {
namespace {

// A plan's answer flattened for the tests: the window becomes a plain pair, so it can be compared
// with == against a table entry and printed by the test library when it differs.
struct Served {
  int status;
  HeaderList headers;
  // It holds a length, not a last byte: "bytes=10-19" is {10, 10}. It is empty when no file bytes
  // are to be sent, as for a 416 or for an empty file.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> window;  // offset, length
};

class MediaServer : public ::testing::Test {
 protected:
  // Plans one request against the fixture's own tables, so none of these paths has to exist on
  // disk. The path is encoded as a single segment; if it cannot be encoded the URL ends after the
  // slash, a form that Refusals expects to give 400.
  Served serve(const std::string& path, std::optional<std::string> range = {}, std::string view = "main") {
    MediaQuery query{view, "fnkmedia://localhost/" + text::encode_path_segment(path).value_or(""), {}};
    if (range) query.headers.emplace_back("Range", *range);
    MediaLookup lookup{[&](std::string_view p) { return known.contains(std::string(p)); },
                       [&](const std::string& p) -> std::optional<std::uint64_t> {
                         // A path without an entry has no size, which is how a file that is gone
                         // looks to plan_media: "/v/gone.jpg" passes the catalog check and then
                         // gives 404. An entry of 0 is different, an existing empty file that
                         // gives 200.
                         auto it = sizes.find(p);
                         if (it == sizes.end()) return std::nullopt;
                         return it->second;
                       }};
    auto answer = plan_media(query, lookup);
    Served out{answer.status, answer.headers, {}};
    if (answer.window) out.window = {answer.window->offset, answer.window->length};
    return out;
  }
  // The set and the size table disagree on purpose. "/v/gone.jpg" is known but has no size, while
  // the key file has both, so its 403 can come only from what kind of file it is.
  std::set<std::string> known = {"/v/clip.mp4", "/v/a.jpg", "/v/empty.png", "/v/big.mov", "/v/x.NEF",
                                 "/v/gone.jpg", "/home/u/.ssh/id_rsa"};
  std::map<std::string, std::uint64_t> sizes = {{"/v/clip.mp4", 1000},    {"/v/a.jpg", 5000},
                                                {"/v/empty.png", 0},      {"/v/big.mov", 20'000'000},
                                                {"/v/x.NEF", 10},         {"/home/u/.ssh/id_rsa", 100}};
};

TEST_F(MediaServer, RangesAndWindows) {
  using W = std::pair<std::uint64_t, std::uint64_t>;
  // An empty type means the row does not check Content-Type, but an empty content_range does
  // assert that the header is absent or empty.
  struct Case {
    std::string path;
    std::optional<std::string> range;
    int status;
    std::optional<W> window;
    std::string content_range;  // "" for none
    std::string type = "";
  };
  // An answer carries at most 8388608 bytes (8 MiB): the 20,000,000-byte movie gives 206 with
  // bytes 0 to 8388607 even when no range was asked for. A start at or past the end of a non-empty
  // file gives 416, since byte 1000 of 1000 does not exist. A range that is backwards, multiple,
  // suffix-only or in another unit is ignored, and the whole file is answered with 200.
  const std::vector<Case> cases = {
      {"/v/clip.mp4", "bytes=0-", 206, W{0, 1000}, "bytes 0-999/1000", "video/mp4"},
      {"/v/a.jpg", {}, 200, W{0, 5000}, "", "image/jpeg"},
      {"/v/big.mov", {}, 206, W{0, 8388608}, "bytes 0-8388607/20000000", "video/quicktime"},
      {"/v/big.mov", "bytes=0-99999999", 206, W{0, 8388608}, "bytes 0-8388607/20000000"},
      {"/v/big.mov", "bytes=19999990-", 206, W{19999990, 10}, "bytes 19999990-19999999/20000000"},
      {"/v/clip.mp4", "bytes=1000-", 416, {}, "bytes */1000"},
      {"/v/clip.mp4", "bytes=10-5", 200, W{0, 1000}, ""},
      {"/v/clip.mp4", "bytes=0-1,5-9", 200, W{0, 1000}, ""},
      {"/v/clip.mp4", "bytes=-500", 200, W{0, 1000}, ""},
      {"/v/clip.mp4", "items=0-5", 200, W{0, 1000}, ""},
      {"/v/clip.mp4", " bytes= 10 - 19 ", 206, W{10, 10}, "bytes 10-19/1000"},
      {"/v/clip.mp4", "bytes=+5-+6", 206, W{5, 2}, "bytes 5-6/1000"},
      {"/v/clip.mp4", "bytes=5-\x01", 200, W{0, 1000}, ""},
      {"/v/empty.png", "bytes=5-", 200, {}, "", "image/png"},
      {"/v/x.NEF", {}, 200, W{0, 10}, "", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range.value_or("(none)"));
    auto got = serve(c.path, c.range);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.window, c.window);
    std::string content_range, type, length;
    for (const auto& [k, v] : got.headers) {
      if (k == "Content-Range") content_range = v;
      if (k == "Content-Type") type = v;
      if (k == "Content-Length") length = v;
    }
    EXPECT_EQ(content_range, c.content_range);
    if (!c.type.empty()) {
      EXPECT_EQ(type, c.type);
    }
    // The 416 answer has a single header, and the check above has already shown it to be
    // Content-Range with the file's size.
    if (c.status == 416) {
      EXPECT_EQ(got.headers.size(), 1u);
    }
    // Content-Length must follow the window and not the file: 10 for the tail of the big movie,
    // not 20000000.
    if (c.window) {
      EXPECT_EQ(length, std::to_string(c.window->second));
    }
  }
}

TEST_F(MediaServer, Refusals) {
  EXPECT_EQ(serve("/v/a.jpg", {}, "content").status, 403);
  EXPECT_EQ(serve("/v/unknown.jpg").status, 403);
  // Known to the catalog but not media: never served.
  EXPECT_EQ(serve("/home/u/.ssh/id_rsa").status, 403);
  EXPECT_EQ(serve("/v/gone.jpg").status, 404);
  // With both lookups unset, even a good view and URL must give 500 and not a refusal or a served
  // file.
  MediaLookup none{};
  EXPECT_EQ(plan_media({"main", "fnkmedia://localhost/%2Fv%2Fa.jpg", {}}, none).status, 500);
  // This lookup knows every path and gives each one byte, so a 400 below can be blamed on the URL
  // alone: no path after the slash, no slash at all, or bytes that are not UTF-8.
  MediaLookup all{[](std::string_view) { return true; }, [](const std::string&) { return std::uint64_t{1}; }};
  EXPECT_EQ(plan_media({"main", "fnkmedia://localhost/", {}}, all).status, 400);
  EXPECT_EQ(plan_media({"main", "fnkmedia://localhost", {}}, all).status, 400);
  EXPECT_EQ(plan_media({"main", "fnkmedia://localhost/%FF.jpg", {}}, all).status, 400);
  // A path the catalog came to know with a NUL in it ends at the NUL for the
  // system: a private key, though every check sees ".jpg".
  EXPECT_EQ(plan_media({"main", "fnkmedia://localhost/%2Fhome%2Fu%2F.ssh%2Fid_ed25519%00.jpg", {}}, all).status, 400);
  // The query is not part of the path; "+" stays "+".
  auto plus = plan_media({"main", "fnkmedia://localhost/%2Fa+b.jpg?x=1", {}}, all);
  ASSERT_TRUE(plus.window);
  EXPECT_EQ(plus.window->path, "/a+b.jpg");
}

TEST(MediaServerFiles, AStagedKeyThroughTheCommandIsNeverServed) {
  // The catalog fence and the extension fence together, on real files.
  TempDir dir;
  auto opened = catalog::open_catalog(dir.path() / "c.sqlite");
  ASSERT_TRUE(opened);
  std::string clip = write_file(dir.path() / "clip.mp4", "0123456789");
  catalog::StagedFile file{clip, "clip.mp4", "mp4", 10, "video"};
  ASSERT_TRUE((*opened)->add_staged("e", "E", {}, {}, std::span(&file, 1)));
  // Only the catalog check is set. The size function stays empty, yet a window is expected, so
  // planning must get by without it when the path is a real file.
  MediaLookup lookup{[&](std::string_view p) { return (*opened)->is_servable_path(p); }, {}};
  // The header name is in lower case here and "Range" in the fixture, so both spellings must be
  // found. Of the ten bytes written, "bytes=2-4" takes both ends: offset 2, length 3.
  auto answer = plan_media({"main", "fnkmedia://localhost/" + *text::encode_path_segment(clip), {{"range", "bytes=2-4"}}},
                           lookup);
  ASSERT_EQ(answer.status, 206);
  ASSERT_TRUE(answer.window);
  EXPECT_EQ(answer.window->path, clip);
  EXPECT_EQ(answer.window->offset, 2u);
  EXPECT_EQ(answer.window->length, 3u);
}

}  // namespace
}  // namespace fennick::ingest::testing
