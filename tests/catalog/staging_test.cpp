// The per-event staging lists: upserts that keep a file's place and mark,
// scoped clears and marks, and all-or-nothing writes.
#include <functional>

#include "catalog_fixture.hpp"

namespace fennick::catalog::testing {
namespace {

// Builds a staged entry from its path: "/s/a.jpg" gets the name "a.jpg", while the extension is
// "jpg" whatever the path says. Size and kind can be set so that a test can stage a path again
// with new values and see which ones were taken over.
StagedFile file(const std::string& path, std::uint64_t size = 100, const std::string& kind = "photo") {
  return {.path = path,
          .name = std::filesystem::path(path).filename(),
          .ext = "jpg",
          .size_bytes = size,
          .media_type = kind};
}

// A failed catalog call is recorded as a test failure with its error text, and the helper then
// returns zero or an empty list. The test goes on instead of reading a result that is not there.
class StagingTest : public CatalogTest {
 protected:
  // The number returned is the count of new rows, not of files passed in. Leaving out the album
  // passes nullopt, which is written to the list like any other album and so clears an earlier
  // one.
  std::uint64_t add(const std::string& event, std::vector<StagedFile> files,
                    std::optional<std::int64_t> album = std::nullopt,
                    std::optional<std::string_view> album_name = std::nullopt) {
    auto added = catalog->add_staged(event, "Event " + event, album, album_name, files);
    EXPECT_TRUE(added) << added.error().to_string();
    return added ? *added : 0;
  }

  std::vector<StagedRow> list(const std::string& event) {
    auto rows = catalog->list_staged(event);
    EXPECT_TRUE(rows) << rows.error().to_string();
    return rows ? *rows : std::vector<StagedRow>{};
  }

  // Paths come in the order list_staged gives them, so comparing the whole vector checks order and
  // content in one go.
  std::vector<std::string> paths(const std::string& event) {
    std::vector<std::string> out;
    for (auto& row : list(event)) out.push_back(row.path);
    return out;
  }
};

TEST_F(StagingTest, FileStagedAgainKeepsItsPlaceAndDuplicateMark) {
  // The clock moves an hour between the two adds, so the stored creation time tells whether the
  // first row was kept or written anew.
  clock->set(at(10h));
  EXPECT_EQ(add("ev", {file("/s/a.jpg"), file("/s/b.jpg")}), 2u);
  ASSERT_TRUE(catalog->mark_staged_duplicates("ev", std::vector<std::string>{"/s/a.jpg"}));

  clock->set(at(11h));
  // Two files go in but a.jpg is already staged, so only c.jpg counts. The call names c.jpg first,
  // yet it is listed last, because a.jpg keeps the place of its first staging.
  EXPECT_EQ(add("ev", {file("/s/c.jpg"), file("/s/a.jpg", 555, "raw")}, 9, "Ceremony"), 1u);

  auto rows = list("ev");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(paths("ev"), (std::vector<std::string>{"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"}));
  // The mark set before the second add survives it, while size and media type take the new values.
  EXPECT_TRUE(rows[0].is_duplicate);
  EXPECT_EQ(rows[0].size_bytes, 555u);
  EXPECT_EQ(rows[0].media_type, "raw");
  EXPECT_FALSE(rows[2].is_duplicate);
  // The album belongs to the whole list: b.jpg gets album 9 too, although the second call did not
  // name it.
  for (auto& row : rows) {
    EXPECT_EQ(row.album_id, 9) << row.path;
    EXPECT_EQ(row.album_name, "Ceremony") << row.path;
  }
  EXPECT_EQ(value_of(*raw, "SELECT created_at FROM staged_batch WHERE abs_path = '/s/a.jpg'"),
            "2024-01-02T10:00:00+00:00");
}

TEST_F(StagingTest, RowsOfOneCallKeepTheirOrderAndAPathTwiceCountsOnce) {
  // Four files hold three distinct paths. The first z.jpg fixes the place and the last one the
  // size, 7. The names are out of alphabetical order so that sorting by path would fail here.
  EXPECT_EQ(add("ev", {file("/s/z.jpg"), file("/s/m.jpg"), file("/s/z.jpg", 7), file("/s/a.jpg")}),
            3u);
  EXPECT_EQ(paths("ev"), (std::vector<std::string>{"/s/z.jpg", "/s/m.jpg", "/s/a.jpg"}));
  EXPECT_EQ(list("ev")[0].size_bytes, 7u);
}

TEST_F(StagingTest, AddingNothingWithoutAnAlbumClearsTheListsAlbum) {
  add("ev", {file("/s/a.jpg")}, 3, "Party");
  // An empty file list still writes the album, so nullopt replaces album 3 while the row itself
  // stays.
  EXPECT_EQ(add("ev", {}), 0u);
  auto rows = list("ev");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].album_id, std::nullopt);
  EXPECT_EQ(rows[0].album_name, std::nullopt);
}

TEST_F(StagingTest, NegativeStoredSizeReadsAsZero) {
  add("ev", {file("/s/a.jpg")});
  // The value is forced in by SQL because file() takes only unsigned sizes. Converted directly to
  // std::uint64_t, -5 would become 18446744073709551611.
  exec(*raw, "UPDATE staged_batch SET size_bytes = -5");
  EXPECT_EQ(list("ev")[0].size_bytes, 0u);
}

TEST_F(StagingTest, EventsKeepSeparateRowsForTheSamePath) {
  add("ev-x", {file("/s/a.jpg")}, 1, "X album");
  add("ev-y", {file("/s/a.jpg")});
  // Both events hold the same path, so a statement that matched on the path without the event
  // would change or remove the wrong row.
  ASSERT_TRUE(catalog->set_staged_album("ev-y", 2, "Y album"));
  ASSERT_TRUE(catalog->remove_staged("ev-x", "/s/a.jpg"));
  // Removing a path that is not staged counts as success.
  ASSERT_TRUE(catalog->remove_staged("ev-x", "/s/not-staged.jpg"));
  EXPECT_TRUE(list("ev-x").empty());
  auto y = list("ev-y");
  ASSERT_EQ(y.size(), 1u);
  EXPECT_EQ(y[0].album_name, "Y album");
}

TEST_F(StagingTest, ClearTakesTheWholeListOrOnlyThePathsGiven) {
  add("ev", {file("/s/a.jpg"), file("/s/b.jpg"), file("/s/c.jpg")});
  add("other", {file("/s/a.jpg")});

  // An empty span and nullopt mean opposite things: the span clears none of the rows, nullopt
  // clears the whole list. A caller whose selection turns out empty must not lose everything.
  auto none = catalog->clear_staged("ev", std::span<const std::string>{});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  // A path that is not staged is skipped and left out of the count: three given, two removed.
  std::vector<std::string> some = {"/s/c.jpg", "/s/missing.jpg", "/s/a.jpg"};
  auto two = catalog->clear_staged("ev", std::span<const std::string>(some));
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, 2u);
  EXPECT_EQ(paths("ev"), (std::vector<std::string>{"/s/b.jpg"}));

  add("ev", {file("/s/d.jpg")});
  auto all = catalog->clear_staged("ev", std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, 2u);
  EXPECT_TRUE(list("ev").empty());
  EXPECT_EQ(paths("other"), (std::vector<std::string>{"/s/a.jpg"}));
}

TEST_F(StagingTest, DuplicateMarksAreReplacedByTheListGiven) {
  add("ev", {file("/s/p.jpg"), file("/s/r.jpg")});
  add("other", {file("/s/r.jpg")});
  ASSERT_TRUE(catalog->mark_staged_duplicates("ev", std::vector<std::string>{"/s/r.jpg"}));
  ASSERT_TRUE(catalog->mark_staged_duplicates("other", std::vector<std::string>{"/s/r.jpg"}));
  // The new list replaces the old marks: r.jpg loses its mark, p.jpg gains one, and q.jpg, which
  // is not staged, is no error. The mark on the same path in the other event stays.
  ASSERT_TRUE(catalog->mark_staged_duplicates("ev", std::vector<std::string>{"/s/p.jpg", "/s/q.jpg"}));
  auto rows = list("ev");
  EXPECT_TRUE(rows[0].is_duplicate);
  EXPECT_FALSE(rows[1].is_duplicate);
  EXPECT_TRUE(list("other")[0].is_duplicate);

  ASSERT_TRUE(catalog->mark_staged_duplicates("ev", {}));
  for (auto& row : list("ev")) EXPECT_FALSE(row.is_duplicate);
}

TEST_F(StagingTest, RowsAreDeletedById) {
  add("ev", {file("/s/a.jpg"), file("/s/b.jpg"), file("/s/c.jpg")});
  auto rows = list("ev");
  // The ids are out of list order and one matches no row. That one is ignored.
  std::vector<std::int64_t> ids = {rows[2].id, rows[0].id, 999999};
  ASSERT_TRUE(catalog->delete_staged_ids(ids));
  ASSERT_TRUE(catalog->delete_staged_ids({}));
  EXPECT_EQ(paths("ev"), (std::vector<std::string>{"/s/b.jpg"}));
}

// A statement made to fail part-way through each multi-row write must leave
// the list exactly as it was, album and marks included.
struct FailureCase {
  // Used as the last part of the test's name, so it must be unique and hold only characters that
  // GoogleTest accepts in names.
  const char* label;
  const char* trigger;  // body of a temporary trigger that aborts one write
  // The write under test. It runs twice, first with the trigger in place and again after it is
  // dropped, so it must not depend on state that the first run leaves behind.
  std::function<Result<void>(Catalog&)> run;
};

class StagingRollback : public StagingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StagingRollback, ForcedFailureLeavesTheListAsItWas) {
  const FailureCase& c = GetParam();
  add("ev", {file("/s/a.jpg"), file("/s/b.jpg"), file("/s/c.jpg")}, 1, "Before");
  ASSERT_TRUE(catalog->mark_staged_duplicates("ev", std::vector<std::string>{"/s/a.jpg"}));
  // Every column is compared, ids included, so a row deleted and inserted again would show as a
  // change.
  auto before = rows_of(*raw, "SELECT * FROM staged_batch ORDER BY id");

  // SQLite keeps a temporary trigger on the connection that made it. It is therefore created
  // through the catalog, whose own writes it has to stop.
  ASSERT_TRUE(catalog->execute_for_tests(std::string("CREATE TEMP TRIGGER fail_midway ") +
                                         c.trigger));
  auto result = c.run(*catalog);
  ASSERT_FALSE(result);
  // The text comes from the trigger's RAISE, which proves that the planned fault stopped the write
  // and not some other error.
  EXPECT_EQ(result.error().to_string(), "database error: forced failure");
  EXPECT_EQ(rows_of(*raw, "SELECT * FROM staged_batch ORDER BY id"), before);

  // The connection is usable again once the fault is gone.
  ASSERT_TRUE(catalog->execute_for_tests("DROP TRIGGER fail_midway"));
  ASSERT_TRUE(c.run(*catalog));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, StagingRollback,
    ::testing::Values(
        FailureCase{"AddStaged",
                    "BEFORE INSERT ON staged_batch WHEN NEW.abs_path = '/s/e.jpg' "
                    "BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
                    [](Catalog& c) {
                      // The failing path is last, behind a new row and an update of a.jpg to size
                      // 9. Both must be undone, and so must album 2.
                      std::vector<StagedFile> files = {file("/s/d.jpg"), file("/s/a.jpg", 9),
                                                       file("/s/e.jpg")};
                      return sql::without_count(
                          c.add_staged("ev", "Event", 2, "After", files));
                    }},
        FailureCase{"ClearOnlyPaths",
                    "BEFORE DELETE ON staged_batch WHEN OLD.abs_path = '/s/c.jpg' "
                    "BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
                    [](Catalog& c) {
                      // c.jpg is last for the same reason: a.jpg and b.jpg can already be gone
                      // when the trigger fires, and must come back.
                      std::vector<std::string> paths = {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"};
                      return sql::without_count(
                          c.clear_staged("ev", std::span<const std::string>(paths)));
                    }},
        FailureCase{"MarkDuplicates",
                    "BEFORE UPDATE ON staged_batch WHEN NEW.is_duplicate = 1 "
                    "AND NEW.abs_path = '/s/c.jpg' "
                    "BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
                    [](Catalog& c) {
                      // The trigger looks only at c.jpg being set to 1, so removing the old mark
                      // from a.jpg does not set it off and has to be rolled back if it came first.
                      return c.mark_staged_duplicates(
                          "ev", std::vector<std::string>{"/s/b.jpg", "/s/c.jpg"});
                    }},
        FailureCase{"DeleteIds",
                    "BEFORE DELETE ON staged_batch WHEN OLD.abs_path = '/s/b.jpg' "
                    "BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
                    [](Catalog& c) {
                      // Ids are read at run time. The list is in staging order, which puts the
                      // failing b.jpg between the other two.
                      auto rows = c.list_staged("ev");
                      std::vector<std::int64_t> ids;
                      for (auto& row : *rows) ids.push_back(row.id);
                      return c.delete_staged_ids(ids);
                    }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace fennick::catalog::testing
