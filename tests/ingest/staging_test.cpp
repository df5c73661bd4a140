// The staging commands: argument decoding (object or five-element array, a
// size that must be a whole unsigned number), the media-only fence, and the
// list that drops files which are gone.
#include <algorithm>
#include <tuple>

#include "core/strict_json_text.hpp"
#include "ingest/staging.hpp"
#include "ingest_fixture.hpp"
#include "platform/text/encoding.hpp"
#include "standin/upload_routes.hpp"
#include "upload/engine.hpp"
#include "upload/job.hpp"

namespace fennick::ingest::testing {
namespace {

using Staging = IngestFixture;

// Builds a staged file in object form. The size is a Json value so that tests can pass a fraction
// or a negative number, and "extra" is a key the reader doesn't know and must ignore.
Json staged(const std::string& path, Json size = 10) {
  return {{"path", path}, {"name", fs::path(path).filename().string()}, {"ext", "jpg"},
          {"size_bytes", size}, {"media_type", "photo"}, {"extra", true}};
}

TEST_F(Staging, FilesAsObjectsOrArraysAndBadSizesStoreNothing) {
  std::string a = write_file(dir.path() / "a.jpg");
  std::string b = write_file(dir.path() / "b.jpg");
  // The first file is an object and the second a five-element array, read by position: path, name,
  // ext, size, media type. The album given once for the call is stored with the files.
  ok("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {staged(a), Json{b, "b.jpg", "jpg", 5, "photo"}}},
                    {"albumId", 3}, {"albumName", "Day"}});
  Json list = ok("staged_list", {{"eventId", "e1"}});
  ASSERT_EQ(list["files"].size(), 2u);
  EXPECT_EQ(list["files"][1], (Json{{"path", b}, {"name", "b.jpg"}, {"ext", "jpg"}, {"size_bytes", 5},
                                    {"media_type", "photo"}, {"is_duplicate", false}, {"album_id", 3},
                                    {"album_name", "Day"}}));
  EXPECT_EQ(list["album_id"], 3);

  std::string c = write_file(dir.path() / "c.jpg");
  struct Case {
    Json element;
    std::string says;
  };
  // A size must be written as a whole number: 1e3 equals 1000 but parses as floating point, so it
  // is refused like 1.5. An array must have exactly five elements, neither four nor six.
  const std::vector<Case> cases = {
      {staged(c, 1.5), "floating point"},
      {staged(c, -1), "-1"},
      {staged(c, Json::parse("1e3")), "floating point"},
      {Json{c, "c.jpg", "jpg", 5}, "invalid length 4"},
      {Json{c, "c.jpg", "jpg", 5, "photo", 1}, "invalid length 6"},
      {Json("c.jpg"), "struct StagedFile"},
      {Json{{"path", c}, {"name", 5}, {"ext", "jpg"}, {"size_bytes", 1}, {"media_type", "photo"}}, "name"},
      {Json{{"path", c}, {"name", "c"}, {"ext", "jpg"}, {"media_type", "photo"}}, "size_bytes"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.element.dump());
    // A good element stands before each bad one. Since the list still has two files after the
    // loop, a single bad element must refuse the whole call, and the good one before it is not
    // stored either.
    std::string error = error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"},
                                                {"files", {staged(c), bad.element}}});
    EXPECT_TRUE(error.starts_with("invalid args `files` for command `staged_add`")) << error;
    EXPECT_NE(error.find(bad.says), std::string::npos) << error;
  }
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"].size(), 2u);
}

// staged_add reads the usual element straight from the message; on every
// element that road takes, it must give what the strict reader gives, and it
// must leave every other element (the errors among them) to the strict one.
TEST(StagingRead, PlainReadGivesWhatTheStrictReadGivesOrLeavesTheElementToIt) {
  struct Case {
    const char* element;
    bool plain;  // read on the plain road
  };
  // Key order and unknown keys don't matter to the plain reader, and the largest 64-bit size must
  // survive. The mere presence of "path_bytes", even as null, sends the element to the strict
  // reader, and so does the array form, though both can be valid.
  const Case cases[] = {
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":10,"media_type":"photo"})", true},
      {R"({"media_type":"raw","size_bytes":0,"ext":"cr3","name":"b.CR3","path":"/c/b.CR3","more":[1]})", true},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":18446744073709551615,"media_type":"photo"})",
       true},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":10,"media_type":"photo","path_bytes":null})",
       false},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":10,"media_type":"photo","path_bytes":"L2MvYS5qcGc="})",
       false},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":-1,"media_type":"photo"})", false},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":1.5,"media_type":"photo"})", false},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":1e3,"media_type":"photo"})", false},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","size_bytes":"10","media_type":"photo"})", false},
      {R"({"path":"/c/a.jpg","name":5,"ext":"jpg","size_bytes":10,"media_type":"photo"})", false},
      {R"({"path":"/c/a.jpg","name":"a.jpg","ext":"jpg","media_type":"photo"})", false},
      {R"({"path":null,"name":"a.jpg","ext":"jpg","size_bytes":10,"media_type":"photo"})", false},
      {R"(["/c/a.jpg","a.jpg","jpg",10,"photo"])", false},
      {R"("a.jpg")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // The same text goes through two parsers, the JSON library's for the plain reader and the
    // program's own for the strict one, so a difference in how they read numbers or strings would
    // show as well.
    auto plain = read_plain_staged_file(nlohmann::json::parse(c.element));
    EXPECT_EQ(plain.has_value(), c.plain);
    // When the plain reader declines there is nothing to compare: the strict reader may then
    // accept the element or report an error.
    if (!plain) continue;
    auto strict = read_staged_file(*core::json::parse(c.element));
    ASSERT_TRUE(strict) << strict.error();
    // fs_path is compared along with the visible fields, so both readers must agree on which file
    // will be opened and not only on what is shown.
    EXPECT_EQ(std::tie(plain->path, plain->name, plain->ext, plain->size_bytes, plain->media_type, plain->fs_path),
              std::tie(strict->path, strict->name, strict->ext, strict->size_bytes, strict->media_type,
                       strict->fs_path));
  }
}

TEST_F(Staging, OnlyMediaEntersTheList) {
  // The element claims the extension "jpg" and the type "photo", but the path has no media
  // extension. The refusal shows that the path itself is judged and not the fields the caller
  // sent.
  std::string key = write_file(dir.path() / ".ssh" / "id_rsa", "secret");
  std::string error = error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"},
                                              {"files", {Json{key, "id_rsa", "jpg", 6, "photo"}}}});
  EXPECT_EQ(error, "not a photo, video or raw file: " + key);
  // The media server asks this same question before serving, so a refused file must not have
  // become servable through the failed call.
  EXPECT_FALSE(state->catalog->is_servable_path(key));
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"].size(), 0u);
}

TEST_F(Staging, ListDropsFilesThatAreGone) {
  std::string a = write_file(dir.path() / "a.jpg");
  std::string b = write_file(dir.path() / "b.jpg");
  ok("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {staged(a), staged(b)}}});
  // A path that is not in the list is passed over without an error, and the mark still reaches the
  // other path.
  ok("staged_mark_duplicates", {{"eventId", "e1"}, {"dupPaths", {a, "/not/staged.jpg"}}});
  fs::remove(b);
  Json list = ok("staged_list", {{"eventId", "e1"}});
  ASSERT_EQ(list["files"].size(), 1u);
  EXPECT_EQ(list["files"][0]["is_duplicate"], true);
  // Listing also removes the rows of missing files: the first call reports one dropped and the
  // next reports 0, because the row is already gone.
  EXPECT_EQ(list["dropped"], 1);
  EXPECT_FALSE(list.contains("album_id"));
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["dropped"], 0);

  // An album can have an id without a name; the null name is then left out of the list's answer
  // instead of being sent as null.
  ok("staged_set_album", {{"eventId", "e1"}, {"albumId", 9}, {"albumName", nullptr}});
  list = ok("staged_list", {{"eventId", "e1"}});
  EXPECT_EQ(list["album_id"], 9);
  EXPECT_FALSE(list.contains("album_name"));
  // An empty array and null mean opposite things here: the empty array selects no rows and the
  // file stays, while null further down clears the whole event.
  ok("staged_clear", {{"eventId", "e1"}, {"onlyPaths", Json::array()}});
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"].size(), 1u);
  // Removing a path that was never staged succeeds and changes nothing.
  ok("staged_remove", {{"eventId", "e1"}, {"absPath", "/nothing.jpg"}});
  ok("staged_clear", {{"eventId", "e1"}, {"onlyPaths", nullptr}});
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}}), (Json{{"files", Json::array()}, {"dropped", 0}}));
}

TEST_F(Staging, ANameThatIsNotUtf8StagedFromThePageUploadsItsOwnFile) {
  // The page can only show such a name: it stages what the scan gave it and
  // hands the path's bytes back, never the shown text, to the import.
  const std::string odd = write_file(dir.path() / "card" / "IMG_\xff.jpg", "the odd one's bytes");
  // The encoded text covers the full path, not just the file name, so it is enough to open the
  // file without the shown path.
  const std::string bytes_text = text::base64_encode(odd, text::Base64Alphabet::Standard);
  Json found = ok("stage_paths", {{"paths", {(dir.path() / "card").string()}}});
  ASSERT_EQ(found.size(), 1u);
  // The shown path has U+FFFD where the byte 0xFF was, so it can't be turned back into the real
  // name. That is why the scan result also carries path_bytes.
  EXPECT_EQ(found[0]["path"], (dir.path() / "card" / "IMG_\uFFFD.jpg").string());
  EXPECT_EQ(found[0]["path_bytes"], bytes_text);

  ok("staged_add", {{"eventId", event_id}, {"eventName", "Wedding"}, {"files", found}, {"albumId", nullptr},
                    {"albumName", nullptr}});
  Json list = ok("staged_list", {{"eventId", event_id}});
  EXPECT_EQ(list["dropped"], 0);
  ASSERT_EQ(list["files"].size(), 1u);
  EXPECT_EQ(list["files"][0]["path_bytes"], bytes_text);

  // "paths" is empty, so the one queued job can come only from the path bytes that travelled
  // through the staged list.
  Json imported = ok("import_paths", {{"paths", Json::array()}, {"eventId", event_id}, {"eventName", "Wedding"},
                                      {"albumId", nullptr}, {"pathBytes", {list["files"][0]["path_bytes"]}}});
  ASSERT_EQ(imported["queued"], 1);
  auto claimed = state->catalog->claim_next_job();
  // Two things are checked: that the claim itself succeeded, and that it returned a job, which it
  // would not with an empty queue.
  ASSERT_TRUE(claimed && *claimed);
  // The upload runs to its end inside this call, with an upload slot taken beforehand and handed
  // over, so the job's state can be checked right after it.
  upload::run_upload_job(upload::Engine{state->catalog, state->api, state->uploads, emitter}, std::move(**claimed),
                         *state->uploads->slots().try_acquire());
  EXPECT_EQ(state->catalog->list_jobs()->at(0).state, "done") << state->catalog->list_jobs()->at(0).error.value_or("");
  auto& storage = server.state<standin::UploadState>();
  std::int64_t media_id = 0;
  {
    std::lock_guard lock(storage.mutex);
    ASSERT_EQ(storage.media.size(), 1u);
    // The map is keyed by media id and holds a single entry, so its first key is the id of the
    // file just uploaded.
    media_id = storage.media.begin()->first;
  }
  // Comparing the stored bytes with the file's content proves that the right file was opened,
  // which the job's "done" state alone would not.
  EXPECT_EQ(storage.object_bytes(media_id), "the odd one's bytes");
}

TEST_F(Staging, NamesThatDifferOnlyInBytesThatAreNotUtf8AreEachTheirOwnRowAssetAndJob) {
  // All three show as "caf\uFFFD.jpg".
  std::vector<std::string> bytes_texts;
  // The three names differ in one byte that is not valid UTF-8 here, so they share one shown text.
  // The encoded paths are kept in creation order, and the steps below pick files by that index.
  for (const char* name : {"caf\xe8.jpg", "caf\xe9.jpg", "caf\xea.jpg"}) {
    const std::string path = write_file(dir.path() / "card" / name, name);
    bytes_texts.push_back(text::base64_encode(path, text::Base64Alphabet::Standard));
  }
  Json found = ok("stage_paths", {{"paths", {(dir.path() / "card").string()}}});
  ASSERT_EQ(found.size(), 3u);
  ok("staged_add", {{"eventId", event_id}, {"eventName", "Wedding"}, {"files", found}, {"albumId", nullptr},
                    {"albumName", nullptr}});
  // Reduces the list to pairs of path bytes and duplicate flag, sorted, so the comparisons depend
  // neither on the order of the rows nor on which file the folder yields first.
  auto listed = [&] {
    std::vector<std::pair<std::string, bool>> out;
    const Json list = ok("staged_list", {{"eventId", event_id}});
    for (const Json& row : list["files"]) {
      out.emplace_back(row["path_bytes"].get<std::string>(), row["is_duplicate"].get<bool>());
    }
    std::ranges::sort(out);
    return out;
  };
  // The base64 texts are sorted separately because bytes_texts has to keep its order for the later
  // steps.
  std::vector<std::string> sorted = bytes_texts;
  std::ranges::sort(sorted);
  ASSERT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{sorted[0], false}, {sorted[1], false}, {sorted[2], false}}));

  // Rows are named by their bytes: one marked, one removed, the others untouched.
  const std::string shown = found[0]["path"];
  ok("staged_mark_duplicates", {{"eventId", event_id}, {"dupPaths", Json::array()}, {"dupPathBytes", {bytes_texts[1]}}});
  // All three rows share this shown path, so the bytes must decide which one goes, the third.
  ok("staged_remove", {{"eventId", event_id}, {"absPath", shown}, {"pathBytes", bytes_texts[2]}});
  // The shown text without bytes matches no row: two rows are still listed afterwards, where a
  // match on the shown path would have removed them.
  ok("staged_remove", {{"eventId", event_id}, {"absPath", shown}});
  std::vector<std::pair<std::string, bool>> left = {{bytes_texts[0], false}, {bytes_texts[1], true}};
  std::ranges::sort(left);
  EXPECT_EQ(listed(), left);
  // An empty "onlyPaths" next to filled "onlyPathBytes" clears just the row those bytes name. The
  // marked row stays, with its flag.
  ok("staged_clear", {{"eventId", event_id}, {"onlyPaths", Json::array()}, {"onlyPathBytes", {bytes_texts[0]}}});
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{bytes_texts[1], true}}));

  // All three paths are imported although the staged list is down to one row, so the import goes
  // by the paths it is given and not by that list.
  Json imported = ok("import_paths", {{"paths", Json::array()}, {"eventId", event_id}, {"eventName", "Wedding"},
                                      {"albumId", nullptr}, {"pathBytes", bytes_texts}});
  EXPECT_EQ(imported["queued"], 3);
  auto jobs = state->catalog->list_jobs();
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 3u);
  // Opens the database file directly to count the assets. Three jobs alone would not show whether
  // the files had been merged into one asset because their shown paths are equal.
  auto db = catalog::sql::Database::open(dir.path() / "catalog.sqlite");
  ASSERT_TRUE(db);
  EXPECT_EQ(db->query_first("SELECT COUNT(DISTINCT id) FROM assets", [](const catalog::sql::Statement& row) { return row.int64(0); })
                .value_or(std::nullopt),
            3);
}

// Path bytes are decoded in one place, which refuses a NUL among them: the
// system would open the file named by the bytes before it.
TEST_F(Staging, PathBytesHoldingANulAreRefused) {
  // This file really exists, so a path cut short at the NUL would name something that can be
  // opened. The refusal must therefore come from the NUL and not from a missing file.
  const std::string key = write_file(dir.path() / "id_ed25519");
  // The NUL is added as a one-character string, since a literal would stop at it. The full text
  // ends in ".jpg", so a check of the extension alone would let it through.
  const std::string bytes =
      text::base64_encode(key + std::string(1, '\0') + ".jpg", text::Base64Alphabet::Standard);
  // The element's ordinary path is a real photo, which leaves path_bytes as the only reason to
  // refuse it.
  Json element = staged(write_file(dir.path() / "a.jpg"));
  element["path_bytes"] = bytes;
  const std::string refused = "a path holding a NUL byte is refused";
  EXPECT_NE(error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {element}}, {"albumId", nullptr},
                                    {"albumName", nullptr}})
                .find(refused),
            std::string::npos);
  EXPECT_NE(error_of("import_paths", {{"paths", Json::array()}, {"eventId", "e1"}, {"eventName", "E"},
                                      {"albumId", nullptr}, {"pathBytes", {bytes}}})
                .find(refused),
            std::string::npos);
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"], Json::array());
}

TEST_F(Staging, PathBytesThatAreNotBase64OrNameAnotherFileAreRefused) {
  const std::string a = write_file(dir.path() / "a.jpg");
  Json element = staged(a);
  element["path_bytes"] = "not base64!";
  EXPECT_NE(error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {element}}, {"albumId", nullptr},
                                    {"albumName", nullptr}}),
            "");
  // This is valid base64, but it decodes to a different file than the element's "path". The two
  // must belong together, or the list would show one file while another was used.
  element["path_bytes"] = text::base64_encode("/home/me/.ssh/id_ed25519", text::Base64Alphabet::Standard);
  EXPECT_NE(error_of("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", {element}}, {"albumId", nullptr},
                                    {"albumName", nullptr}}),
            "");
  // The import receives only the bytes, with no shown path to compare them with, so the case here
  // is text that can't be decoded.
  EXPECT_NE(error_of("import_paths", {{"paths", Json::array()}, {"eventId", "e1"}, {"eventName", "E"},
                                      {"albumId", nullptr}, {"pathBytes", {"***"}}}),
            "");
  // An empty list shows that neither refused staged_add left a row behind.
  EXPECT_EQ(ok("staged_list", {{"eventId", "e1"}})["files"], Json::array());
}

// Long answers are written straight from rows: the text must be what the
// JSON library writes for the same values, byte for byte, whatever a name holds.
TEST(StagingText, WrittenTextIsWhatTheLibraryWrites) {
  // The names cover each way a string can need care: quotes and backslashes, control characters
  // with and without a short escape, UTF-8 of two to four bytes, bytes that are not UTF-8, DEL,
  // and the empty string.
  const std::string names[] = {"plain.jpg", "quote \" back\\slash.jpg", "tab\tnew\nline\x01.jpg",
                               "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x93\xb7.jpg", "IMG_\xff\xfe.jpg", "del\x7f~", ""};
  for (const auto& name : names) {
    core::json::TextWriter out;
    out.begin_object();
    out.member("name", name);
    out.key("list");
    out.begin_array();
    out.string(name);
    out.number(std::uint64_t{18446744073709551615u});
    // The smallest 64-bit value is written as a subtraction because 9223372036854775808 is too
    // large for a signed literal before the minus sign is applied. Together with the line above it
    // tests both ends of the integer range.
    out.number(std::int64_t{-9223372036854775807 - 1});
    out.boolean(false);
    out.begin_object();
    out.end_object();
    out.end_array();
    out.member("last", true);
    out.end_object();
    // The ordered variant keeps keys as inserted, whereas the library's default type sorts them
    // and could not be compared byte for byte with text written in order.
    nlohmann::ordered_json same = {{"name", name},
                                   {"list", {name, 18446744073709551615u, std::int64_t{-9223372036854775807 - 1}, false,
                                             nlohmann::ordered_json::object()}},
                                   {"last", true}};
    // The arguments ask for compact text with non-ASCII characters left as they are. The replace
    // handler turns bytes that are not UTF-8 into U+FFFD, where the default handler would throw.
    EXPECT_EQ(out.take(), same.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << ::testing::PrintToString(name);
  }
}

// What the page receives: compact text, the keys in the order the page reads
// them, "path_bytes" last and only for a name that is not UTF-8.
TEST_F(Staging, ThePageGetsStagedFilesAsTextInKeyOrder) {
  const std::string plain = write_file(dir.path() / "card" / "a.jpg", "abc");
  const std::string odd = write_file(dir.path() / "card" / "IMG_\xff.jpg", "x");
  // This call returns the answer as raw text. Parsing it first would hide the spacing and key
  // order that are being tested.
  auto found = testkit::call_text(dispatcher, "stage_paths", Json{{"paths", {(dir.path() / "card").string()}}});
  ASSERT_TRUE(found) << found.error();
  auto files = nlohmann::ordered_json::parse(*found);
  // Parsing into the ordered type and dumping again gives the same text only if the original was
  // compact, kept its escapes in the library's form and repeated no key.
  EXPECT_EQ(*found, files.dump());
  ASSERT_EQ(files.size(), 2u);
  for (const auto& file : files) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items()) keys.push_back(key);
    std::vector<std::string> expected = {"path", "name", "ext", "size_bytes", "media_type"};
    // Of the two files only the one with the 0xFF byte needs path_bytes; for the plain name the
    // key must be missing altogether, not null.
    if (file["path"] != plain) expected.push_back("path_bytes");
    EXPECT_EQ(keys, expected) << file.dump();
  }

  // The scan's answer is staged just as the page would hand it back, path_bytes included. The
  // album name holds quotes, so the list's text has to escape them.
  ok("staged_add", {{"eventId", "e1"}, {"eventName", "E"}, {"files", Json::parse(*found)}, {"albumId", 7},
                    {"albumName", "Day \"1\""}});
  auto list = testkit::call_text(dispatcher, "staged_list", Json{{"eventId", "e1"}});
  ASSERT_TRUE(list) << list.error();
  auto parsed = nlohmann::ordered_json::parse(*list);
  EXPECT_EQ(*list, parsed.dump());
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"files", "dropped", "album_id", "album_name"}));
  ASSERT_EQ(parsed["files"].size(), 2u);
  // The order of the two rows is not assumed; the plain one is found by its path.
  const auto& row = parsed["files"][0]["path"] == plain ? parsed["files"][0] : parsed["files"][1];
  // Comparing the dumped text checks key order as well as values: the staged fields come first,
  // then the duplicate flag, then the album.
  EXPECT_EQ(row.dump(), nlohmann::ordered_json({{"path", plain},
                                                {"name", "a.jpg"},
                                                {"ext", "jpg"},
                                                {"size_bytes", 3},
                                                {"media_type", "photo"},
                                                {"is_duplicate", false},
                                                {"album_id", 7},
                                                {"album_name", "Day \"1\""}})
                            .dump());
  (void)odd;
}

}  // namespace
}  // namespace fennick::ingest::testing
