// Which local files the interface may be served, and which local file each
// piece of the service's media was uploaded from.
#include <fstream>

#include "catalog_fixture.hpp"

namespace fennick::catalog::testing {
namespace {

using LookupTest = CatalogTest;

TEST_F(LookupTest, ServablePathsAreStagedOrBelongToAJobThatIsNotArchived) {
  std::vector<StagedFile> staged = {{.path = "/s/Staged.jpg", .name = "Staged.jpg", .ext = "jpg",
                                     .size_bytes = 1, .media_type = "photo"}};
  ASSERT_TRUE(catalog->add_staged("ev-1", "", std::nullopt, std::nullopt, staged));
  // This archived job is for another event than the staged row, so only the staging can make
  // Staged.jpg servable in the first case below.
  set_jobs("state = 'archived'", queue("/s/Staged.jpg", "ev-2"));
  set_jobs("state = 'done'", queue("/s/done.jpg", "ev-1"));
  set_jobs("state = 'failed'", queue("/s/failed.jpg", "ev-1"));
  set_jobs("state = 'archived'", queue("/s/archived.jpg", "ev-1"));
  queue("C:\\shoot\\win.jpg", "ev-1");

  struct Case {
    const char* path;
    bool servable;
  };
  // Paths are compared as exact text. C:/shoot/win.jpg differs from the queued path only in its
  // slashes and is refused, and an empty path matches nothing.
  for (const Case& c : std::vector<Case>{
           {"/s/Staged.jpg", true},      // staged, whatever its archived job
           {"/s/done.jpg", true},        {"/s/failed.jpg", true},
           {"/s/archived.jpg", false},   {"/s/staged.jpg", false},  // letter case counts
           {"C:\\shoot\\win.jpg", true}, {"C:/shoot/win.jpg", false},
           {"/s/unknown.jpg", false},    {"", false},
       }) {
    EXPECT_EQ(catalog->is_servable_path(c.path), c.servable) << c.path;
  }

  // Clearing completed jobs takes a done file out of reach.
  ASSERT_TRUE(catalog->clear_completed_jobs(std::nullopt));
  // No staged row holds this path, so its job was all that made it servable.
  EXPECT_FALSE(catalog->is_servable_path("/s/done.jpg"));
}

TEST_F(LookupTest, ServableAnswersFalseWhenTheCatalogCannotAnswer) {
  queue("/s/a.jpg", "ev");
  // With the staging table gone the job alone still answers yes. Once upload_jobs is renamed as
  // well, no table can vouch for the path, and since the call returns a plain bool the failure has
  // to come out as no.
  exec(*raw, "DROP TABLE staged_batch");
  EXPECT_TRUE(catalog->is_servable_path("/s/a.jpg"));
  exec(*raw, "ALTER TABLE upload_jobs RENAME TO jobs_gone");
  EXPECT_FALSE(catalog->is_servable_path("/s/a.jpg"));
}

TEST_F(LookupTest, OriginalsComeFromEachMediasNewestJobWhenItsFileExists) {
  auto touch = [&](const std::string& name) {
    auto path = dir.path() / name;
    std::ofstream(path) << "x";
    return path.string();
  };
  std::string older_file = touch("older.jpg");
  std::string newer_gone = (dir.path() / "gone.jpg").string();
  std::string kept = touch("kept.jpg");
  // A folder with a photo's name exists on disk but is not a file, so media 3 must give no
  // original.
  std::string folder = (dir.path() / "folder.jpg").string();
  std::filesystem::create_directory(folder);

  auto job_with_media = [&](const std::string& path, std::int64_t media) {
    // Each job gets its own second, so which job of media 1 is the newest does not rest on
    // insertion order.
    clock->advance(1s);
    std::string id = queue(path, "ev-" + std::to_string(media) + path);
    ASSERT_TRUE(catalog->set_job_media(id, media, 20));
  };
  job_with_media(older_file, 1);
  job_with_media(newer_gone, 1);  // newest job of media 1: its file is gone
  job_with_media(kept, 2);
  job_with_media(folder, 3);
  // Archiving does not hide an original: media 2 is still found below.
  set_jobs("state = 'archived'", value_of(*raw, "SELECT id FROM upload_jobs WHERE media_id = 2"));

  std::vector<std::int64_t> ids = {2, 1, 404, 3, 2};
  auto found = catalog->local_originals_for_media(ids);
  ASSERT_TRUE(found) << found.error().to_string();
  // Results follow the ids asked for, repeats included, and skip those without a file. Of 2, 1,
  // 404, 3, 2 only the two 2s remain: media 1 does not fall back to older.jpg, 404 has no job and
  // 3 is a folder.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].media_id, 2);
  EXPECT_EQ((*found)[0].path, kept);
  EXPECT_EQ((*found)[1].media_id, 2);

  auto none = catalog->local_originals_for_media({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace fennick::catalog::testing
