// The job sends only the file it was given: a link or another file put in
// its place after it was queued is refused before any request, against the
// stand-in with files queued as the importer queues them.
#include <filesystem>
#include <set>

#include "ingest/import.hpp"
#include "upload/job.hpp"
#include "upload/upload_fixture.hpp"

namespace fennick::upload::testing {
namespace {

class SourceTest : public UploadTest {
 protected:
  // Queued through the importer, which records the file's identity.
  std::string import(const std::string& path) {
    auto created = ingest::ingest_file(*catalog, path, {event_id, "Shoot", std::nullopt}, "batch-1");
    EXPECT_TRUE(created && *created) << (created ? "not created" : created.error().to_string());
    return catalog->list_jobs()->back().id;
  }
  void run(const std::string& id) {
    auto job = claim();
    ASSERT_EQ(job.id, id);
    run_upload_job(engine, std::move(job), *engine.manager->slots().try_acquire());
  }
  // Runs the job, which must end done with its file, the only one stored,
  // byte for byte; gives the name the service was told.
  std::string run_to_the_one_stored(const std::string& id) {
    run(id);
    EXPECT_EQ(job(id).state, "done") << job(id).error.value_or("");
    std::lock_guard lock(storage().mutex);
    if (storage().media.size() != 1u || storage().media.begin()->second.object.size() != 1u) {
      ADD_FAILURE() << "not one stored object";
      return {};
    }
    const auto& stored = storage().media.begin()->second;
    EXPECT_EQ(stored.object[0].sha256, expected_sha);
    return stored.filename;
  }
  std::string expected_sha;
};

TEST_F(SourceTest, AFileThatBecameAnotherFileIsNotSent) {
  const std::string secret = write_file("id_ed25519", 3000, 99);
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> change;
    std::string state;
    std::string error;  // the start of the stored text
  } cases[] = {
      {"a link to another file in its place",
       [&](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_symlink(secret, path);
       },
       "failed", "is no longer the file that was queued (another file or a link took its place)"},
      {"another file renamed over it",
       [&](const std::string& path) { std::filesystem::rename(write_file("other.jpg", 4000, 7), path); }, "failed",
       "is no longer the file that was queued"},
      {"a dangling link in its place",
       [&](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_symlink("/nowhere/at/all.jpg", path);
       },
       "failed", "is no longer the file that was queued"},
      // The same file, still being written: tried again later, not refused.
      {"the same file grown in place",
       [&](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }, "pending",
       "transient: source file changed during upload (4000 \u2192 4004 bytes)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string name = "IMG_" + std::to_string(n) + ".jpg";
    const std::string path = write_file(name, 4000, n);
    auto id = import(path);
    c.change(path);
    const auto seen = server.requests().size();
    run(id);
    auto row = job(id);
    EXPECT_EQ(row.state, c.state);
    const std::string expected = c.state == "failed" ? name + " " + c.error : c.error;
    EXPECT_TRUE(row.error && row.error->starts_with(expected)) << row.error.value_or("no error");
    // Refused before the service heard of it: no upload URL, no bytes.
    EXPECT_EQ(server.requests().size(), seen);
    (void)catalog->execute_for_tests("UPDATE upload_jobs SET state = 'archived'");
  }
  std::lock_guard lock(storage().mutex);
  EXPECT_TRUE(storage().media.empty());
}

TEST_F(SourceTest, AnUnchangedFileAndALinkGivenByTheUserUploadTheFileItself) {
  // A link the user gave is queued as the file it points at; changing the
  // link later changes nothing about what is sent.
  const std::string photo = write_file("library.jpg", 5000, 3);
  const std::string other = write_file("other.jpg", 2000, 4);
  const auto link = folder.path() / "picked.jpg";
  std::filesystem::create_symlink(photo, link);
  expected_sha = standin::sha256_hex(pattern_bytes(5000, 3));
  ingest::ImportContext context{catalog, nullptr, {}};
  auto result = ingest::ingest_paths(context, {link.string()}, {event_id, "Shoot", std::nullopt});
  ASSERT_EQ(result.queued, 1u);
  auto id = catalog->list_jobs()->back().id;
  EXPECT_EQ(job(id).abs_path, std::filesystem::canonical(photo).string());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(other, link);

  EXPECT_EQ(run_to_the_one_stored(id), "library.jpg");
}

TEST_F(SourceTest, NamesThatAreNotUtf8UploadTheirOwnFile) {
  // Two names that differ only in a byte that is not UTF-8 share one shown
  // text: each is queued as its own file and sends its own bytes, never mixed up.
  const std::string first = write_file("IMG_\xff.jpg", 3000, 11);
  const std::string second = write_file("IMG_\xfe.jpg", 2000, 12);
  expected_sha = standin::sha256_hex(pattern_bytes(3000, 11));
  auto id = import(first);
  auto other_id = import(second);
  EXPECT_NE(other_id, id);
  EXPECT_EQ(job(id).abs_path, (folder.path() / "IMG_\uFFFD.jpg").string());
  EXPECT_EQ(job(other_id).abs_path, job(id).abs_path);

  run_to_the_one_stored(id);
  run(other_id);
  EXPECT_EQ(job(other_id).state, "done") << job(other_id).error.value_or("");
  std::lock_guard lock(storage().mutex);
  std::multiset<std::string> stored;
  for (const auto& [media_id, media] : storage().media) {
    for (const auto& object : media.object) stored.insert(object.sha256);
  }
  EXPECT_EQ(stored, (std::multiset<std::string>{expected_sha, standin::sha256_hex(pattern_bytes(2000, 12))}));
}

}  // namespace
}  // namespace fennick::upload::testing
