// Opening the catalog: a fresh file, catalogs of earlier versions, and the
// failures that must stop the start.
#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "catalog_fixture.hpp"

namespace fennick::catalog::testing {
namespace {

// The columns of upload_jobs in the order a fresh file has them. The fresh-file test compares this
// order exactly, while the migration test compares only the set, so a new column must be added
// here at its place in the table.
const std::vector<std::string> kJobColumns = {
    "id",         "asset_id",   "event_id",        "media_id",    "state",
    "pct",        "error",      "retry_count",     "duplicate",   "created_at",
    "updated_at", "album_id",   "event_name",      "next_attempt_at", "s3_uploaded",
    "mp_upload_id", "mp_parts", "parts_uploaded", "mp_part_size", "mp_file_size", "account_id",
    "source_changed", "size_bytes", "mp_file_mtime_ns", "mp_file_ctime_ns"};

// Gives the columns in table order. The table name is pasted into the SQL between quotes, so it
// must be a plain name without a quote in it.
std::vector<std::string> column_names(sql::Database& db, const std::string& table) {
  std::vector<std::string> names;
  for (auto& row : rows_of(db, "SELECT name FROM pragma_table_info('" + table + "')"))
    names.push_back(row[0]);
  return names;
}

// Schema text and every row of every table: two equal dumps mean nothing changed.
std::vector<std::vector<std::string>> dump(const std::filesystem::path& file) {
  // Reads through its own connection, so it sees what is committed in the file and not what an
  // open catalog holds in memory. The ORDER BY clauses fix the order of the rows, which lets two
  // dumps be compared as plain vectors, and SELECT * makes an added column show up too.
  auto db = raw_connection(file);
  auto all = rows_of(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  for (const char* table : {"assets", "upload_jobs", "staged_batch"}) {
    auto rows = rows_of(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

TEST(CatalogOpen, FreshFileHasEveryTableIndexAndColumnInWalMode) {
  TempDir dir;
  auto file = dir.path() / "catalog.sqlite";
  auto opened = open_catalog(file);
  ASSERT_TRUE(opened) << opened.error().to_string();

  auto db = raw_connection(file);
  std::set<std::string> tables, indexes;
  // Names starting with sqlite_ belong to SQLite itself, such as the sequence table behind
  // AUTOINCREMENT. Whatever is not a table goes into the second set, so that set holds triggers as
  // well as indexes: six idx_ names and six triggers.
  for (auto& row : rows_of(db, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"))
    (row[0] == "table" ? tables : indexes).insert(row[1]);
  EXPECT_EQ(tables,
            (std::set<std::string>{"assets", "upload_jobs", "staged_batch", "queue_counts", "pending_aborts"}));
  EXPECT_EQ(indexes, (std::set<std::string>{"idx_jobs_state", "idx_jobs_asset", "idx_jobs_event_state",
                                            "idx_jobs_live_event", "idx_jobs_claim", "idx_staged_event",
                                            "queue_counts_insert",
                                            "queue_counts_delete", "queue_counts_update",
                                            "queue_counts_asset_size", "job_size_at_insert",
                                            "job_size_follows_asset"}));
  EXPECT_EQ(column_names(db, "upload_jobs"), kJobColumns);
  EXPECT_EQ(value_of(db, "PRAGMA journal_mode"), "wal");

  auto first = dump(file);
  // The first catalog is closed before the second open, which must find nothing to create or
  // rewrite in a file that is already up to date.
  opened->reset();
  ASSERT_TRUE(open_catalog(file));
  EXPECT_EQ(dump(file), first);
}

// One starting point for the migration test, with the event_name values that upload_jobs should
// hold afterwards. These are the stored values, before any fallback to the event id is applied on
// reading.
struct OlderCatalog {
  const char* label;
  bool assets_have_names;
  std::vector<std::string> job_names_after;  // by job rowid
};

class OlderCatalogOpen : public ::testing::TestWithParam<OlderCatalog> {};

// A catalog as early versions left it: every table there, in WAL mode, but
// upload_jobs without the later columns (and assets perhaps without names).
// Opening it writes only through the migrations.
void write_older_catalog(const std::filesystem::path& file, bool assets_have_names) {
  auto db = raw_connection(file);
  exec(db, std::string("PRAGMA journal_mode=WAL;") +
               "CREATE TABLE assets (id INTEGER PRIMARY KEY AUTOINCREMENT,"
               " abs_path TEXT NOT NULL UNIQUE, filename TEXT NOT NULL, ext TEXT NOT NULL,"
               " size_bytes INTEGER NOT NULL, content_md5 TEXT NOT NULL DEFAULT '',"
               " event_id TEXT NOT NULL," +
               (assets_have_names ? " event_name TEXT NOT NULL DEFAULT ''," : "") +
               " batch_id TEXT NOT NULL, created_at TEXT NOT NULL);"
               "CREATE TABLE upload_jobs (id TEXT PRIMARY KEY, asset_id INTEGER NOT NULL,"
               " event_id TEXT NOT NULL, media_id INTEGER, state TEXT NOT NULL,"
               " pct INTEGER NOT NULL DEFAULT 0, error TEXT,"
               " retry_count INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,"
               " updated_at TEXT NOT NULL, FOREIGN KEY(asset_id) REFERENCES assets(id));"
               "CREATE INDEX idx_jobs_state ON upload_jobs(state);"
               "CREATE INDEX idx_jobs_asset ON upload_jobs(asset_id);"
               "CREATE INDEX idx_jobs_event_state ON upload_jobs(event_id, state);"
               "CREATE TABLE staged_batch (id INTEGER PRIMARY KEY AUTOINCREMENT,"
               " abs_path TEXT NOT NULL, filename TEXT NOT NULL, ext TEXT NOT NULL,"
               " size_bytes INTEGER NOT NULL, media_type TEXT NOT NULL, event_id TEXT NOT NULL,"
               " event_name TEXT NOT NULL DEFAULT '', album_id INTEGER, album_name TEXT,"
               " is_duplicate INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,"
               " UNIQUE(abs_path, event_id));"
               "CREATE INDEX idx_staged_event ON staged_batch(event_id);");
  // The event_name column and its value are spliced into the INSERT together. Without names both
  // pieces are empty strings, so the column list and the value list stay the same length.
  const char* name_column = assets_have_names ? ", event_name" : "";
  auto asset = [&](int id, const char* path, const char* event, const char* name) {
    exec(db, fmt::format("INSERT INTO assets (id, abs_path, filename, ext, size_bytes, event_id{},"
                         " batch_id, created_at) VALUES ({}, '{}', 'x.jpg', 'jpg', 10, '{}'{},"
                         " 'b', '2023-05-01T10:00:00+00:00')",
                         name_column, id, path, event,
                         assets_have_names ? fmt::format(", '{}'", name) : ""));
  };
  // One asset has an event name and the other an empty one, so the migration has both a name to
  // copy and nothing to copy.
  asset(1, "/shoot/a.jpg", "ev-1", "Wedding");
  asset(2, "/shoot/b.jpg", "ev-2", "");
  using Job = std::tuple<const char*, int, const char*>;
  // Jobs j1 and j2 share asset 1, so one asset name has to reach two jobs. The asset id is also
  // used to build the event id: j1 and j2 get ev-1, j3 gets ev-2.
  for (auto [job, asset_id, state] : {Job{"j1", 1, "done"}, Job{"j2", 1, "failed"},
                                      Job{"j3", 2, "pending"}}) {
    exec(db, fmt::format("INSERT INTO upload_jobs (id, asset_id, event_id, state, pct, created_at,"
                         " updated_at) VALUES ('{}', {}, 'ev-{}', '{}', 40,"
                         " '2023-05-01T10:00:00+00:00', '2023-05-01T10:00:00+00:00')",
                         job, asset_id, asset_id, state));
  }
}

TEST_P(OlderCatalogOpen, GainsColumnsWithDefaultsAndNamesThenStaysPut) {
  const OlderCatalog& c = GetParam();
  TempDir dir;
  auto file = dir.path() / "catalog.sqlite";
  write_older_catalog(file, c.assets_have_names);

  auto opened = open_catalog(file);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto db = raw_connection(file);
  auto columns = column_names(db, "upload_jobs");
  // Compared as sets because ALTER TABLE adds columns at the end, so a migrated table has another
  // column order than a fresh one.
  EXPECT_EQ(std::set(columns.begin(), columns.end()),
            std::set(kJobColumns.begin(), kJobColumns.end()));
  // Grouping by all seven columns folds jobs with equal values into one row. The single expected
  // row therefore shows that each of the three jobs got the same defaults; one job that differed
  // would add a second row.
  EXPECT_EQ(rows_of(db, "SELECT duplicate, album_id, next_attempt_at, s3_uploaded, mp_upload_id,"
                        " mp_parts, parts_uploaded FROM upload_jobs GROUP BY 1,2,3,4,5,6,7"),
            (std::vector<std::vector<std::string>>{{"0", "NULL", "NULL", "0", "NULL", "NULL", "0"}}));
  std::vector<std::string> names;
  for (auto& row : rows_of(db, "SELECT event_name FROM upload_jobs ORDER BY rowid"))
    names.push_back(row[0]);
  EXPECT_EQ(names, c.job_names_after);
  // The older file has four indexes with this prefix. Opening it must add idx_jobs_live_event and
  // idx_jobs_claim and lose none of the four.
  EXPECT_EQ(value_of(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"
                         " AND name LIKE 'idx_%'"),
            "6");

  // The jobs read as before, with the asset's event name or the event id.
  auto jobs = (*opened)->list_jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 3u);
  EXPECT_EQ((*jobs)[0].event_name, c.assets_have_names ? "Wedding" : "ev-1");
  // The stored name of j3 is empty in both versions of the file, so this row falls back to the
  // event id even when assets have names.
  EXPECT_EQ((*jobs)[2].event_name, "ev-2");

  // The migrated file must now count as current: a second open may change neither the schema text
  // nor a row.
  auto first = dump(file);
  opened->reset();
  ASSERT_TRUE(open_catalog(file));
  EXPECT_EQ(dump(file), first);
}

// The label becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores, so labels have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Versions, OlderCatalogOpen,
    ::testing::Values(OlderCatalog{"AssetsWithNames", true, {"Wedding", "Wedding", ""}},
                      OlderCatalog{"AssetsWithoutNames", false, {"", "", ""}}),
    [](const auto& info) { return std::string(info.param.label); });

// The previous version's catalog keyed assets by shown text, with the bytes
// of a path that is not UTF-8 beside it: the rebuild keys them by the bytes,
// keeps every row, id and job, and a second name showing alike gets its own.
TEST(CatalogOpen, AnOlderCatalogIsKeyedByPathBytesKeepingEveryRowAndJob) {
  TempDir dir;
  auto file = dir.path() / "catalog.sqlite";
  write_older_catalog(file, true);
  // The three escaped bytes are UTF-8 for U+FFFD, the replacement character. It stands for a byte
  // that cannot be shown, so different file names can end up with this same text.
  const std::string shown = "/shoot/caf\xEF\xBF\xBD.jpg";
  // Names only columns that exist both before and after the open, so one query serves for both
  // readings. Each part has seven columns, as UNION ALL needs, and starts with a tag; sorting by
  // tag and then id makes the order repeatable. The ids and the job rowids are included so that a
  // rebuild which renumbers rows is caught, and hex() makes path bytes comparable as text.
  const std::string kept_rows =
      "SELECT 'asset', id, abs_path, filename, size_bytes, event_id, hex(fs_path) FROM assets "
      "UNION ALL SELECT 'job', rowid, id, asset_id, state, event_id, pct FROM upload_jobs "
      "UNION ALL SELECT 'staged', id, abs_path, event_id, is_duplicate, created_at, hex(fs_path) FROM staged_batch "
      "ORDER BY 1, 2";
  std::vector<std::vector<std::string>> before;
  {
    auto db = raw_connection(file);
    // These two columns turn the oldest layout into the later one that kept the path bytes beside
    // the shown text.
    exec(db, "ALTER TABLE assets ADD COLUMN fs_path BLOB; ALTER TABLE staged_batch ADD COLUMN fs_path BLOB;");
    // Id 7 leaves a gap after 1 and 2, so renumbered assets would show, and job j4 would then
    // point at the wrong row. The staged rows cover both forms: one without path bytes and one
    // with them.
    exec(db, "INSERT INTO assets (id, abs_path, filename, ext, size_bytes, event_id, batch_id, created_at, fs_path) "
             "VALUES (7, '" + shown + "', 'x.jpg', 'jpg', 10, 'ev-1', 'b', '2023-05-01T10:00:00+00:00', "
             "CAST(X'2F73686F6F742F636166E82E6A7067' AS TEXT));"
             "INSERT INTO upload_jobs (id, asset_id, event_id, state, created_at, updated_at) "
             "VALUES ('j4', 7, 'ev-1', 'pending', '2023-05-01T10:00:00+00:00', '2023-05-01T10:00:00+00:00');"
             "INSERT INTO staged_batch (abs_path, filename, ext, size_bytes, media_type, event_id, created_at, fs_path) "
             "VALUES ('/shoot/a.jpg', 'a.jpg', 'jpg', 1, 'photo', 'ev-1', 't1', NULL), "
             "('" + shown + "', 'x.jpg', 'jpg', 1, 'photo', 'ev-1', 't2', CAST(X'2F73686F6F742F636166E82E6A7067' AS TEXT));");
    before = rows_of(db, kept_rows);
  }

  auto opened = open_catalog(file);
  ASSERT_TRUE(opened) << opened.error().to_string();
  {
    auto db = raw_connection(file);
    EXPECT_EQ(rows_of(db, kept_rows), before);
    EXPECT_EQ(rows_of(db, "PRAGMA foreign_key_check"), std::vector<std::vector<std::string>>{});
  }
  auto jobs = (*opened)->list_jobs();
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 4u);

  // Has the same shown path as asset 7 but other path bytes. Keyed by text it would collide with
  // that asset; keyed by bytes it is a new file and gets its own asset.
  NewUpload sibling{.abs_path = shown, .filename = "x.jpg", .ext = "jpg", .size_bytes = 3, .event_id = "ev-1",
                    .batch_id = "b2", .fs_path = "/shoot/caf\xe9.jpg"};
  EXPECT_TRUE((*opened)->enqueue_upload(sibling).value());
  // The same check for staging, which has its own uniqueness rule per path and event. The returned
  // 1 means the row was added and not taken for the one already staged under ev-1.
  StagedFile staged{.path = shown, .name = "x.jpg", .ext = "jpg", .size_bytes = 3, .media_type = "photo",
                    .fs_path = "/shoot/caf\xe9.jpg"};
  EXPECT_EQ((*opened)->add_staged("ev-1", "", std::nullopt, std::nullopt, std::span(&staged, 1)).value(), 1u);
  {
    auto db = raw_connection(file);
    // Assets 1, 2 and 7 plus the sibling make four. The new id is 8, so numbering went on from the
    // highest id kept and did not start again in the gap. The staged rows go from two to three in
    // the same way.
    EXPECT_EQ(value_of(db, "SELECT COUNT(*) || ' ' || MAX(id) FROM assets"), "4 8");
    EXPECT_EQ(value_of(db, "SELECT COUNT(*) FROM staged_batch"), "3");
  }

  auto first = dump(file);
  opened->reset();
  ASSERT_TRUE(open_catalog(file));
  EXPECT_EQ(dump(file), first);
}

// Only "the column is there already" may pass a migration; a busy file must
// stop the start rather than leave a column silently missing.
TEST(CatalogOpen, MigrationFailureOtherThanDuplicateColumnFailsTheOpen) {
  TempDir dir;
  auto file = dir.path() / "catalog.sqlite";
  write_older_catalog(file, true);
  auto writer = raw_connection(file);
  // Takes the write lock and holds it, so the migrations cannot write. The short busy timeout
  // below keeps the open from waiting long for a lock that is not released until after the check.
  exec(writer, "BEGIN IMMEDIATE");

  auto opened = open_catalog(file, {.busy_timeout = 20ms});
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is(core::AppError::Kind::Db));
  EXPECT_EQ(opened.error().to_string(), "database error: database is locked");

  exec(writer, "ROLLBACK");
  // Once the lock is gone the same file opens and has all the columns, so the failed attempt left
  // nothing behind that blocks a later one.
  auto retried = open_catalog(file, {.busy_timeout = 20ms});
  ASSERT_TRUE(retried) << retried.error().to_string();
  EXPECT_EQ(column_names(writer, "upload_jobs").size(), kJobColumns.size());
}

TEST(CatalogOpen, UnusablePathsFailAsDbErrors) {
  TempDir dir;
  struct Case {
    std::filesystem::path path;
    std::string text;
  };
  // The cases are a folder that does not exist, which SQLite does not create, and two names that
  // cannot be handed to it as text. The length given for the last name matters: without it the
  // string would end at the NUL and become an ordinary file name.
  for (const auto& c : std::vector<Case>{
           {dir.path() / "missing-folder" / "catalog.sqlite",
            "database error: unable to open database file"},
           {dir.path() / "bad-\xff-name.sqlite", "database error: path is not valid UTF-8"},
           {dir.path() / std::string("nul\0name", 8), "database error: path contains a NUL character"},
       }) {
    auto opened = open_catalog(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error().to_string(), c.text);
  }
}

TEST(CatalogOpen, DamagedFileFailsTheOpen) {
  TempDir dir;
  auto file = dir.path() / "catalog.sqlite";
  {
    std::ofstream out(file, std::ios::binary);
    // The file needs content to be refused, because SQLite takes an empty file for a new database.
    // These bytes lack the header SQLite looks for at the start.
    out << std::string(8192, 'x');
  }
  auto opened = open_catalog(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), "database error: file is not a database");
}

// A catalog made by the schema before jobs had an owner: its jobs go to the
// first account that signs in, once, and the next account sees none of them.
TEST(CatalogOpen, JobsWithoutAnAccountGoToTheNextAccountOnce) {
  TempDir dir;
  auto file = dir.path() / "catalog.sqlite";
  {
    // The catalog lives only in this block, so it is closed before the raw connection below alters
    // its tables. No account is in use while the jobs are queued, so they have no owner.
    auto made = open_catalog(file);
    ASSERT_TRUE(made);
    for (const char* path : {"/shoot/a.jpg", "/shoot/b.jpg"}) {
      ASSERT_TRUE((*made)->enqueue_upload(
          {.abs_path = path, .filename = "x.jpg", .ext = "jpg", .size_bytes = 10, .event_id = "ev", .batch_id = "b"}));
    }
  }
  {
    // Back to the file as the schema without the column made it: that schema
    // kept no counts either (they are made again at every open).
    auto db = raw_connection(file);
    // The triggers and the index go before the column because SQLite refuses to drop a column that
    // an index or a trigger still uses.
    for (const char* trigger : {"insert", "delete", "update", "asset_size"}) {
      exec(db, std::string("DROP TRIGGER queue_counts_") + trigger);
    }
    exec(db, "DROP TABLE queue_counts");
    exec(db, "DROP INDEX idx_jobs_claim");  // the claim's index came after the column
    exec(db, "ALTER TABLE upload_jobs DROP COLUMN account_id");
  }
  auto opened = open_catalog(file);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& catalog = **opened;
  EXPECT_EQ(catalog.list_jobs()->size(), 2u);  // nobody signed in yet: the unowned jobs
  // use_account returns how many unowned jobs the account took over, and the list then shows that
  // account's jobs. The first account takes both, the second finds none left, and going back to
  // the first takes nothing new but lists its two again.
  EXPECT_EQ(catalog.use_account("first").value(), 2u);
  EXPECT_EQ(catalog.list_jobs()->size(), 2u);
  EXPECT_EQ(catalog.use_account("second").value(), 0u);
  EXPECT_EQ(catalog.list_jobs()->size(), 0u);
  EXPECT_EQ(catalog.use_account("first").value(), 0u);
  EXPECT_EQ(catalog.list_jobs()->size(), 2u);
  // And a reopened catalog keeps the owners.
  opened->reset();
  auto again = open_catalog(file);
  ASSERT_TRUE(again);
  // Ownership has to be stored in the file for this to hold: a catalog that kept it only in memory
  // would hand both jobs to the second account here.
  EXPECT_EQ((*again)->use_account("second").value(), 0u);
  EXPECT_EQ((*again)->list_jobs()->size(), 0u);
}

}  // namespace
}  // namespace fennick::catalog::testing

namespace fennick::catalog::testing {
namespace {

// One way to make a file that cannot serve as a catalog. The name appears only in failure
// messages, and make writes the file at the path it is given.
struct UnusableFile {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

// Catalogs that cannot be used are kept beside a new empty one, dated.
TEST(CatalogSetAside, AnUnusableFileIsKeptBesideANewEmptyCatalog) {
  const std::vector<UnusableFile> cases = {
      {"not a database", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(8192, 'z'); }},
      {"another program's tables",
       [](const std::filesystem::path& f) {
         auto db = raw_connection(f);
         // This is a sound SQLite file, so it fails later than the first case: it opens as a
         // database, but its upload_jobs table lacks the columns the catalog needs.
         exec(db, "CREATE TABLE upload_jobs (x INTEGER); INSERT INTO upload_jobs VALUES (7);");
       }},
  };
  for (const UnusableFile& c : cases) {
    TempDir dir;
    const auto file = dir.path() / "catalog.sqlite";
    c.make(file);
    // A fixed clock makes the dated name predictable: 10:04:05 becomes the 100405 in the expected
    // file name.
    auto clock = std::make_shared<runtime::ManualClock>(at(10h, 4min, 5s));
    auto opened = open_catalog_or_set_aside(file, {.clock = clock});
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().to_string();
    ASSERT_TRUE(opened->set_aside) << c.name;
    const auto kept = dir.path() / "catalog.sqlite.unreadable-20240102T100405Z";
    EXPECT_EQ(opened->set_aside->moved_to, kept) << c.name;
    EXPECT_FALSE(opened->set_aside->reason.empty()) << c.name;
    EXPECT_TRUE(std::filesystem::exists(kept)) << c.name;
    // The replacement must be a working catalog and not just an opened file, so a query is run on
    // it. The row from the unusable file must not appear.
    auto jobs = opened->catalog->list_jobs();
    ASSERT_TRUE(jobs) << c.name;
    EXPECT_TRUE(jobs->empty()) << c.name;
    // A second unusable file in the same second does not take the first one's name.
    opened->catalog.reset();
    // The new catalog is closed first, then removed with its journal files, so that no leftover
    // journal is applied to the next unusable file. Removing a file that is not there is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    c.make(file);
    auto again = open_catalog_or_set_aside(file, {.clock = clock});
    ASSERT_TRUE(again && again->set_aside) << c.name;
    // The clock has not moved, so the dated name is already taken by the first kept file. A number
    // is added instead of overwriting it.
    EXPECT_EQ(again->set_aside->moved_to, kept.string() + "-2") << c.name;
  }
}

TEST(CatalogSetAside, AGoodCatalogOpensAsItIs) {
  TempDir dir;
  const auto file = dir.path() / "catalog.sqlite";
  ASSERT_TRUE(open_catalog(file));
  {
    auto db = raw_connection(file);
    // This row marks the file. Finding it again at the end shows that the same file was opened and
    // not a new empty one put in its place.
    exec(db, "INSERT INTO assets (abs_path, filename, ext, size_bytes, event_id, batch_id, created_at) "
             "VALUES ('/a.jpg', 'a.jpg', 'jpg', 1, 'ev', 'b', 'now')");
  }
  auto opened = open_catalog_or_set_aside(file);
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_FALSE(opened->set_aside);
  auto db = raw_connection(file);
  EXPECT_EQ(value_of(db, "SELECT count(*) FROM assets"), "1");
}

TEST(CatalogSetAside, ACatalogLockedByAnotherProcessIsLeftWhereItIs) {
  TempDir dir;
  const auto file = dir.path() / "catalog.sqlite";
  {
    auto db = raw_connection(file);
    exec(db, "CREATE TABLE mine (x); INSERT INTO mine VALUES (1)");
  }
  auto holder = raw_connection(file);
  // An exclusive transaction keeps other connections from the file. A lock says nothing about
  // whether the content is usable, so the open must fail and leave the file in place for the
  // process that is working in it.
  exec(holder, "BEGIN EXCLUSIVE; INSERT INTO mine VALUES (2);");
  auto opened = open_catalog_or_set_aside(file, {.busy_timeout = std::chrono::milliseconds(1)});
  ASSERT_FALSE(opened);
  // Files that were set aside carry this word in their name, so the folder must hold none.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().string().find("unreadable"), std::string::npos) << entry.path();
  }
  exec(holder, "ROLLBACK");
}

}  // namespace
}  // namespace fennick::catalog::testing

namespace fennick::catalog::testing {
namespace {

// Every queued path and upload is in the catalog and its journal: no other
// user reads them, whatever the umask; an older catalog open to others is
// closed to them on the next open.
TEST(CatalogOpen, TheCatalogAndItsJournalFilesArePrivateUnderAnOpenUmask) {
  TempDir dir;
  const auto file = dir.path() / "catalog.sqlite";
  // The mask drops the file type from st_mode and keeps the permission bits. The check inside is
  // EXPECT because ASSERT can only be used in a function that returns void.
  auto mode = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  // With a umask of 0 the system takes no permission away, so the modes seen below are those the
  // catalog sets itself. The umask belongs to the whole process and is put back at the end for the
  // other tests.
  const mode_t before = ::umask(0);
  {
    auto opened = open_catalog(file);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(mode(file), 0600u);
    // The journal files are checked while the catalog is open, since SQLite normally deletes both
    // when the last connection closes.
    EXPECT_EQ(mode(file.string() + "-wal"), 0600u);
    EXPECT_EQ(mode(file.string() + "-shm"), 0600u);
  }
  ::chmod(file.c_str(), 0644);
  // The umask is still 0 here and the file already exists with mode 0644, so only a change of mode
  // during the open can bring it to 0600.
  ASSERT_TRUE(open_catalog(file));
  ::umask(before);
  EXPECT_EQ(mode(file), 0600u);
}

}  // namespace
}  // namespace fennick::catalog::testing
