// Downloads into the user's folder: names that stay inside it, nothing
// overwritten, nothing half-written left behind, paced allowances and the
// outcome of each answer the service can give.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "data/data_fixture.hpp"
#include "data/downloads.hpp"
#include "standin/account_routes.hpp"

namespace fennick::data {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  // A file that can't be opened reads as an empty string, so a check that expects content fails on
  // a missing file too.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every entry under `root` (links not followed), relative, with its content
// for files, so a test sees any file made, changed or left behind.
std::map<std::string, std::string> tree(const fs::path& root) {
  // The map is sorted by name, which makes two snapshots comparable whatever order the directory
  // is walked in.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // Links are tested first because is_regular_file() follows them: a link to a file would
    // otherwise be listed with its target's content and look like a real copy.
    if (entry.is_symlink()) {
      out[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      out[name] = read_file(entry.path());
    } else {
      out[name] = "/";
    }
  }
  return out;
}

class DownloadsTest : public DataFixture {
 protected:
  std::string media_url(std::int64_t id) {
    return server.base_url() + "/storage/media/" + encoded_event() + "/" + std::to_string(id);
  }
  // The size repeats the rule of add_photos(), 1000 bytes plus the index, so photo 3 has 1003
  // bytes and a file saved under the wrong item is noticed.
  std::string media_bytes(std::size_t index) { return standin::medium_bytes(media_.at(index), 1000 + index); }
  Json item(std::size_t index, const std::string& filename) {
    return {{"media_id", media_.at(index)}, {"url", media_url(media_.at(index))}, {"filename", filename}};
  }
  // Counts the POSTs that ask for permission to download. Fetching the file itself is a GET and
  // stays out of the count.
  std::size_t allowance_requests() {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == "POST" && r.path.ends_with("/download");
    return n;
  }
  void SetUp() override {
    DataFixture::SetUp();
    // The photos go into the event that the base SetUp creates, so this has to come second.
    media_ = add_photos(5);
  }
  std::vector<std::int64_t> media_;
};

TEST(DownloadNames, SafeNameIsOneComponentInsideTheFolder) {
  // Both kinds of slash separate folders, and the last component is kept. Control characters are
  // removed and outer whitespace is trimmed before the check for "", "." and "..", which is why "
  // .. " becomes "download" while "..." stays. The name with a zero byte needs its length of 7
  // spelled out, or the literal would end after "a".
  const std::pair<std::string, std::string> cases[] = {
      {"IMG_1.JPG", "IMG_1.JPG"},      {"a/b/c.jpg", "c.jpg"},         {"a\\b\\c.jpg", "c.jpg"},
      {"../x.jpg", "x.jpg"},           {"/etc/passwd", "passwd"},      {"dir/", "download"},
      {"", "download"},                {" \t\u3000 ", "download"},     {"  my photo.jpg \n", "my photo.jpg"},
      {".", "download"},               {" .. ", "download"},           {"...", "..."},
      {std::string("a\0b.jpg", 7), "ab.jpg"}, {"C:evil.jpg", "C:evil.jpg"}, {".env", ".env"},
      {"a\x01\x7f.jpg", "a.jpg"},
      // Bidirectional marks and overrides would show the name in another order.
      {"\u202Egpj.exe", "gpj.exe"},   {"a\u202A\u202B\u202C\u202Db.jpg", "ab.jpg"},
      {"\u2066x\u2067y\u2068z\u2069.jpg", "xyz.jpg"}, {"\u200Ea\u200F\u061C.jpg", "a.jpg"},
      {"a\u2065\u206A\u2030\u201F.jpg", "a\u2065\u206A\u2030\u201F.jpg"},  // their neighbours stay
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(safe_download_name(name), expected) << name;
}

TEST(DownloadPacing, StartToStartSpacing) {
  using namespace std::chrono;
  Pacer pacer(DOWNLOAD_REQUEST_SPACING);
  const SteadyTime t0{hours(1)};
  // Nothing has started yet, so the first request goes at once.
  EXPECT_EQ(pacer.wait_before(t0), steady_clock::duration::zero());
  pacer.started(t0);
  // The wait is measured from the last start: 2100 ms of spacing less the 500 ms already gone
  // leaves 1600 ms. Asking changes nothing; it takes started() to move the reference point.
  EXPECT_EQ(pacer.wait_before(t0 + 500ms), 1600ms);
  EXPECT_EQ(pacer.wait_before(t0 + 2099ms), 1ms);
  EXPECT_EQ(pacer.wait_before(t0 + 2100ms), steady_clock::duration::zero());
  // Long after the spacing has passed the wait is zero, not a negative duration.
  EXPECT_EQ(pacer.wait_before(t0 + 5s), steady_clock::duration::zero());
}

TEST(DownloadLimit, CountsGoIntoTheRefusal) {
  // Where the counts go depends on the body. If `detail` is an object they join it; in another
  // object they sit at the top and replace a key of the same name, so "saved":9 becomes 2. Text
  // that is not JSON, the empty body included, becomes the `detail` of a new object. JSON of
  // another kind, such as [1,2] or null, passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"detail":{"code":"download_limit"},"z":1})",
       R"({"detail":{"code":"download_limit","failed":0,"requested":5,"saved":2},"z":1})"},
      {R"({"detail":"slow down","saved":9})", R"({"detail":"slow down","failed":0,"requested":5,"saved":2})"},
      {"limit reached", R"({"detail":"limit reached","failed":0,"requested":5,"saved":2})"},
      {"", R"({"detail":"","failed":0,"requested":5,"saved":2})"},
      {"[1,2]", "[1,2]"},
      {"null", "null"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(download_limit_error(body, 2, 0, 5), "backend 429: " + expected);
}

TEST_F(DownloadsTest, HostileNamesLandOnlyInsideTheFolder) {
  const fs::path outside = scratch.path() / "outside";
  const fs::path dest = scratch.path() / "dest";
  fs::create_directories(outside);
  fs::create_directories(dest);
  write_file(outside / "target.jpg", "precious");
  // Writing through this link would overwrite "precious" outside the folder, and the link below
  // would let a file land there.
  fs::create_symlink(outside / "target.jpg", dest / "link.jpg");
  fs::create_symlink(outside, dest / "sub");
  // The snapshot covers the parent of both folders, so a write that escapes `dest` shows up in the
  // final comparison.
  auto before = tree(scratch.path());

  // The order matters, because each file stays for the next case: "." takes the name "download",
  // so ".." has to settle for "download (2)". The two links count as taken names as well, hence
  // "link (2).jpg" and "sub (2)".
  const std::pair<std::string, std::string> cases[] = {
      {"../x.jpg", "x.jpg"},      {"/etc/passwd", "passwd"}, {std::string("a\0b.jpg", 7), "ab.jpg"},
      {".", "download"},          {"..", "download (2)"},    {"link.jpg", "link (2).jpg"},
      {"sub", "sub (2)"},         {"sub/../../y.jpg", "y.jpg"},
  };
  auto expected = before;
  for (const auto& [name, lands_as] : cases) {
    SCOPED_TRACE(lands_as);
    auto saved = call("download_url_to", {{"url", media_url(media_[0])}, {"destDir", dest.string()}, {"filename", name}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["saved_path"], (dest / lands_as).string());
    EXPECT_EQ((*saved)["bytes"], 1000);
    // The expected tree grows by exactly one file per case; everything else must stay as it was
    // before.
    expected["dest/" + lands_as] = media_bytes(0);
  }
  EXPECT_EQ(tree(scratch.path()), expected);
}

TEST_F(DownloadsTest, ClashingNamesNeverOverwrite) {
  // This file holds the name before the batch starts, and both items reduce to the same name once
  // "card/" is dropped. The numbers therefore run from 2 to 3, placed ahead of the extension.
  write_file(scratch.path() / "IMG_0001.JPG", "mine");
  auto summary = call("download_selected", {{"eventId", event_id},
                                            {"destDir", scratch.str()},
                                            {"items", {item(0, "IMG_0001.JPG"), item(1, "card/IMG_0001.JPG")}}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->dump(), Json({{"dir", scratch.str()}, {"failed", 0}, {"saved", 2}}).dump());
  EXPECT_EQ(tree(scratch.path()), (std::map<std::string, std::string>{{"IMG_0001.JPG", "mine"},
                                                                       {"IMG_0001 (2).JPG", media_bytes(0)},
                                                                       {"IMG_0001 (3).JPG", media_bytes(1)}}));
  // Items given as arrays read the same way.
  auto again = call("download_selected",
                    {{"eventId", event_id}, {"destDir", scratch.str()}, {"items", {{media_[2], media_url(media_[2]), "x.jpg"}}}});
  // This item is a list of id, URL and filename in that order, without field names.
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(scratch.path() / "x.jpg"), media_bytes(2));
}

// A body far larger than what is held in memory streams to a temporary file
// that takes the name only when complete.
TEST_F(DownloadsTest, ALargeLinkStreamsToDisk) {
  auto file = standin::BodyFile::create();
  // One piece is 1 MiB, and five of them make the 5242880 bytes expected below.
  const std::string piece = standin::medium_bytes(3, 1 << 20);
  for (int i = 0; i < 5; ++i) file->append(piece.data(), piece.size());
  const std::string link = standin::serve_file(server, "big.bin", file);
  auto saved = call("download_url_to", {{"url", link}, {"destDir", scratch.str()}, {"filename", "big.bin"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["bytes"], 5 << 20);
  auto files = tree(scratch.path());
  // A single entry means that the temporary file was renamed and not left beside the result.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files["big.bin"], file->read_all());
}

// A link that is refused, breaks off or stalls leaves no file, no temporary
// file and no folder of ours; a link that is not http(s) is never fetched.
TEST_F(DownloadsTest, FailedLinksLeaveNothingBehind) {
  // Two levels that don't exist yet, so the empty tree after each failure also shows that neither
  // folder was left behind.
  const fs::path dest = scratch.path() / "new" / "deeper";
  struct Case {
    std::string url;
    std::string error_starts;
  };
  const Case cases[] = {
      {server.base_url() + "/storage/media/nowhere/1", R"(backend 404: {"detail":"object not found"})"},
      {server.base_url() + "/storage/broken", "network error: "},
      {server.base_url() + "/storage/stalled", "network error: download stalled: nothing received for "},
      {"file:///etc/passwd", "network error: "},
      {"ftp://127.0.0.1/x", "network error: "},
  };
  server.route("GET", "/storage/(broken|stalled)", [](const standin::Request&) {
    return standin::Response{200, std::string(1 << 20, 'x'), "application/octet-stream", {}};
  });
  // The cut comes after 300 KiB of a 1 MiB body, so the failure strikes while data is already
  // arriving.
  server.fault("GET", "/storage/broken", standin::Fault{.cut_body_at = 300 * 1024});
  // The delay is 30 s against a stall limit of 1500 ms in test_timings(), so the client gives up
  // long before the answer would come.
  server.fault("GET", "/storage/stalled", standin::Fault{.delay = 30s});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error = error_of("download_url_to", {{"url", c.url}, {"destDir", dest.string()}, {"filename", "f.jpg"}});
    EXPECT_TRUE(error.starts_with(c.error_starts)) << error;
    // Checked after each case and not once at the end, so that a leftover is reported under the
    // URL that caused it.
    EXPECT_TRUE(tree(scratch.path()).empty());
  }
  // Lets go of the answer still held back by the 30 s delay before the server is used again.
  server.release_stalled();
  // In a batch the same failures count the item as failed and go on.
  auto summary = call("download_selected",
                      {{"eventId", event_id},
                       {"destDir", dest.string()},
                       {"items", {{{"media_id", media_[0]}, {"url", server.base_url() + "/storage/broken"}, {"filename", "a"}},
                                  {{"media_id", media_[1]}, {"url", "file:///etc/hostname"}, {"filename", "b"}},
                                  item(2, "c.jpg")}}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["saved"], 1);
  EXPECT_EQ((*summary)["failed"], 2);
  // The third item succeeds, and with it the folders are created that the failed ones did not
  // leave.
  EXPECT_EQ(tree(scratch.path()), (std::map<std::string, std::string>{
                                      {"new", "/"}, {"new/deeper", "/"}, {"new/deeper/c.jpg", media_bytes(2)}}));
}

TEST_F(DownloadsTest, AllowancesArePacedStartToStart) {
  auto items = Json::array({item(0, "a.jpg"), item(1, "b.jpg"), item(2, "c.jpg")});
  ASSERT_TRUE(call("download_selected", {{"eventId", event_id}, {"destDir", scratch.str()}, {"items", items}}));
  // Three items give two sleeps, since the first starts at once. Each sleep is the full spacing
  // because the test clock stands still during these downloads.
  EXPECT_EQ(clock->slept(), (std::vector<std::chrono::steady_clock::duration>{DOWNLOAD_REQUEST_SPACING,
                                                                              DOWNLOAD_REQUEST_SPACING}));

  // A download that takes longer than the spacing lets the next request go at once.
  server.route("GET", "/storage/slow/([0-9]+)", [this](const standin::Request& request) {
    // Moving the clock inside the handler makes the download itself appear to take 2100 ms for "1"
    // and 1500 ms for the others.
    clock->advance(request.params[0] == "1" ? 2100ms : 1500ms);
    return standin::Response::text(200, "slow");
  });
  auto slow = [&](const char* n) {
    return Json{{"media_id", media_[0]}, {"url", server.base_url() + "/storage/slow/" + n}, {"filename", n}};
  };
  ASSERT_TRUE(call("download_selected",
                   {{"eventId", event_id}, {"destDir", scratch.str()}, {"items", {slow("1"), slow("2"), slow("3")}}}));
  // Two sleeps come from the first call and one from this one. The pacing begins afresh with each
  // call, so "1" doesn't wait; "2" doesn't either, because 2100 ms have passed; "3" waits 2100 -
  // 1500 = 600 ms.
  EXPECT_EQ(clock->slept().size(), 3u);
  EXPECT_EQ(clock->slept().back(), 600ms);
}

TEST_F(DownloadsTest, LimitOnTheThirdOfFiveStopsTheBatch) {
  // Two allowances are left for five items, so the third request is the one refused.
  server.state<standin::AccountState>().downloads_left = 2;
  Json items = Json::array();
  for (std::size_t i = 0; i < 5; ++i) items.push_back(item(i, "p" + std::to_string(i) + ".jpg"));
  // Drops the requests recorded so far, so that the count below covers this batch alone.
  server.clear_requests();
  // The service's own code and message are kept, and the counts are merged into its `detail`. The
  // refused item is not counted as failed.
  EXPECT_EQ(error_of("download_selected", {{"eventId", event_id}, {"destDir", scratch.str()}, {"items", items}}),
            R"(backend 429: {"detail":{"code":"download_limit","failed":0,"message":"download limit reached for today",)"
            R"("requested":5,"saved":2}})");
  // The two files saved before the limit stay in the folder.
  EXPECT_EQ(tree(scratch.path()).size(), 2u);
  // Three requests and not five: after the refusal the remaining items are not tried, as they
  // would be refused too.
  EXPECT_EQ(allowance_requests(), 3u);
}

TEST_F(DownloadsTest, AllowanceOutcomes) {
  // The pattern fits the second photo alone, so the items around it show whether the batch went
  // on.
  const std::string allowance = "/events/[^/]+/media/" + std::to_string(media_[1]) + "/download";
  // A 404 concerns this one medium, so it counts as failed and the next item is still tried.
  server.fault("POST", allowance, standin::Fault{.status = 404, .body = "gone"});
  auto summary = call("download_selected", {{"eventId", event_id}, {"destDir", scratch.str()},
                                            {"items", {item(0, "a.jpg"), item(1, "b.jpg"), item(2, "c.jpg")}}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["saved"], 2);
  EXPECT_EQ((*summary)["failed"], 1);
  EXPECT_FALSE(fs::exists(scratch.path() / "b.jpg"));

  // A server error says nothing about the allowance, so the batch stops there. The first item is
  // saved by then and the third is not reached, which gives 1 of 3.
  server.fault("POST", allowance, standin::Fault{.status = 500, .body = "boom"});
  EXPECT_EQ(error_of("download_selected", {{"eventId", event_id}, {"destDir", scratch.str()},
                                           {"items", {item(0, "a.jpg"), item(1, "b.jpg"), item(2, "c.jpg")}}}),
            "Couldn't check your download allowance (backend 500: boom). Saved 1 of 3 before stopping.");
  auto empty = call("download_selected", {{"eventId", event_id}, {"destDir", "nowhere"}, {"items", Json::array()}});
  ASSERT_TRUE(empty);
  // With nothing to download the folder is handed back as given, and the result is a success with
  // zero counts.
  EXPECT_EQ(empty->dump(), R"({"dir":"nowhere","failed":0,"saved":0})");
}

TEST_F(DownloadsTest, RawOriginalOutcomes) {
  // Ids 1..6 answer as the table says; the stand-in's own links serve the bytes.
  const std::string link = media_url(media_[3]);
  // The keys are strings because the route hands over the matched part of the path as text.
  const std::map<std::string, standin::Response> answers = {
      {"1", standin::Response::text(404, "no raw")},
      {"2", standin::Response::text(403, "not yours")},
      {"3", standin::Response::json(200, {{"filename", "x.NEF"}})},
      {"4", standin::Response::json(200, {{"download_url", link}, {"filename", nullptr}})},
      {"5", standin::Response::json(200, {{"download_url", link}, {"filename", ""}})},
      {"6", standin::Response::json(200, {{"download_url", link}, {"filename", "DSC_6.NEF"}})},
      {"7", standin::Response::text(500, "boom")},
      {"8", standin::Response::json(429, {{"detail", "slow"}})},
  };
  // The table is captured by value, since the handler stays with the server after this function
  // has returned.
  server.route("GET", "/events/[^/]+/media/([0-9]+)/raw-original",
               [answers](const standin::Request& request) { return answers.at(request.params[0]); });
  auto summary = call("download_raw_selected",
                      {{"eventId", event_id}, {"destDir", scratch.str()}, {"mediaIds", {1, 2, 3, 4, 5, 6}}});
  ASSERT_TRUE(summary) << summary.error();
  // A 404 means there is no RAW file and counts as skipped, not failed. The 403 and the answer
  // without a link are the two failures; together with the three saved files that makes six.
  EXPECT_EQ(summary->dump(), Json({{"dir", scratch.str()}, {"failed", 2}, {"saved", 3}, {"skipped", 1}}).dump());
  // A null filename falls back to "original.raw". An empty one is a name that was given, so it
  // goes through the usual name rules and becomes "download".
  EXPECT_EQ(tree(scratch.path()), (std::map<std::string, std::string>{
                                      {"original.raw", media_bytes(3)}, {"download", media_bytes(3)}, {"DSC_6.NEF", media_bytes(3)}}));

  // Item 6 is saved, 1 is skipped and 7 stops the batch before the last one. The total of 4 is
  // what was asked for, skipped and untried items included.
  EXPECT_EQ(error_of("download_raw_selected", {{"eventId", event_id}, {"destDir", scratch.str()}, {"mediaIds", {6, 1, 7, 6}}}),
            "Couldn't fetch the RAW link (backend 500: boom). Saved 1 of 4 before stopping.");
  // The 403 for item 2 counts as one failure, then the 429 for item 8 ends the batch. Its `detail`
  // is a string, so the counts stand beside it.
  EXPECT_EQ(error_of("download_raw_selected", {{"eventId", event_id}, {"destDir", scratch.str()}, {"mediaIds", {2, 8, 6}}}),
            R"(backend 429: {"detail":"slow","failed":1,"requested":3,"saved":0})");
  // RAW links are not paced: none of the three batches slept on the test clock.
  EXPECT_TRUE(clock->slept().empty());
}

TEST_F(DownloadsTest, TheCertificateIsWrittenExactlyAndReplaced) {
  auto& account = server.state<standin::AccountState>();
  // The zero byte in the middle would cut the content short wherever it was handled as a C string,
  // so this checks that the full length is written.
  const std::string first = std::string("\x30\x82\x01\x0a", 4) + std::string(1, '\0') + "first";
  account.root_cert = first;
  const fs::path dest = scratch.path() / "certs" / "cam";
  // The trailing slash must not show up doubled in the reported path.
  auto saved = call("camera_root_cert_save", {{"destDir", dest.string() + "/"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->dump(), Json({{"bytes", first.size()}, {"saved_path", dest.string() + "/fennick-ROOT.CER"}}).dump());
  EXPECT_EQ(read_file(dest / "fennick-ROOT.CER"), first);

  // The file keeps its fixed name and is overwritten, unlike downloads, which take a numbered
  // name. Empty content replaces the old bytes as well, so nothing of the longer first version may
  // remain.
  account.root_cert = "";
  saved = call("camera_root_cert_save", {{"destDir", dest.string()}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["bytes"], 0);
  EXPECT_EQ(tree(scratch.path()), (std::map<std::string, std::string>{
                                      {"certs", "/"}, {"certs/cam", "/"}, {"certs/cam/fennick-ROOT.CER", ""}}));

  // A refused request touches nothing, and 403 is a backend failure here.
  server.fault("GET", "/camera-ingest/root-cert", standin::Fault{.status = 403, .body = "no camera plan"});
  EXPECT_EQ(error_of("camera_root_cert_save", {{"destDir", (scratch.path() / "other").string()}}),
            "backend 403: no camera plan");
  // The request comes before the folder is made, so a refusal leaves no empty folder.
  EXPECT_FALSE(fs::exists(scratch.path() / "other"));
  // A folder that is a file fails at the write.
  server.clear_faults();
  write_file(scratch.path() / "plain", "x");
  EXPECT_TRUE(error_of("camera_root_cert_save", {{"destDir", (scratch.path() / "plain").string()}}).starts_with("io error: "));
}

TEST_F(DownloadsTest, BadItemsFailBeforeAnyRequest) {
  // An item is either an object with three named fields or a list of exactly three values. A wrong
  // type in an object names the field; in a list it does not.
  const std::pair<const char*, std::string> cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {R"([{"media_id":1,"url":"u"}])", "missing field `filename`"},
      {R"([{"media_id":1.5,"url":"u","filename":"f"}])",
       "invalid type: floating point `1.5`, expected a signed integer for field `media_id`"},
      {R"([[1,"u"]])", "invalid length 2, expected struct DownloadItem with 3 elements"},
      {R"([[1,"u",3]])", "invalid type: integer `3`, expected a string"},
  };
  server.clear_requests();
  for (const auto& [items, why] : cases) {
    EXPECT_EQ(error_of("download_selected",
                       {{"eventId", event_id}, {"destDir", scratch.str()}, {"items", Json::parse(items)}}),
              "invalid args `items` for command `download_selected`: " + why);
  }
  // The whole argument is decoded before the batch starts, so a malformed item can't leave it half
  // done.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadsTest, AnEmptyFolderIsRefusedBeforeAnyRequest) {
  // The second case has no items either. That list alone would succeed without work, so its error
  // shows that the folder is checked first.
  const std::pair<const char*, Json> cases[] = {
      {"download_url_to", {{"url", media_url(media_[0])}, {"destDir", ""}, {"filename", "a.jpg"}}},
      {"download_selected", {{"eventId", event_id}, {"destDir", ""}, {"items", Json::array()}}},
      {"download_raw_selected", {{"eventId", event_id}, {"destDir", ""}, {"mediaIds", Json::array({media_[0]})}}},
      {"camera_root_cert_save", {{"destDir", ""}}},
  };
  server.clear_requests();
  for (const auto& [command, args] : cases) {
    EXPECT_EQ(error_of(command, args), std::string("invalid args `destDir` for command `") + command + "`: no folder given");
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace fennick::data
