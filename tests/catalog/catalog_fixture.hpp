// A catalog file in a fresh temporary folder, driven by a manual clock, with a
// second plain connection to look at and plant rows the operations don't show.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "support/temp_dir.hpp"
#include "platform/runtime/sync.hpp"

namespace fennick::catalog::testing {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// 2024-01-02 at the given time of day, UTC.
inline TimePoint at(std::chrono::hours h, std::chrono::minutes m = 0min,
                    std::chrono::seconds s = 0s, std::chrono::nanoseconds sub = 0ns) {
  using namespace std::chrono;
  return sys_days{year{2024} / 1 / 2} + h + m + s + duration_cast<system_clock::duration>(sub);
}

using testkit::TempDir;

// A plain connection of its own to the catalog file.
inline sql::Database raw_connection(const std::filesystem::path& file) {
  auto db = sql::Database::open(file);
  EXPECT_TRUE(db) << (db ? "" : db.error().to_string());
  sqlite3_busy_timeout(db->handle(), 5000);
  return std::move(*db);
}

// Every row of a query, each column as text ("NULL" for NULL), for comparing
// whole tables.
inline std::vector<std::vector<std::string>> rows_of(sql::Database& db, const std::string& query) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.handle(), query.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.handle());
  std::vector<std::vector<std::string>> rows;
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const auto* text = sqlite3_column_text(stmt, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows;
}

// The first column of the first row as text.
inline std::string value_of(sql::Database& db, const std::string& query) {
  auto rows = rows_of(db, query);
  return rows.empty() || rows[0].empty() ? "<no row>" : rows[0][0];
}

inline void exec(sql::Database& db, const std::string& script) {
  auto done = db.execute_batch(script);
  ASSERT_TRUE(done) << done.error().to_string();
}

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_catalog(catalog_file(), {.clock = clock});
    ASSERT_TRUE(opened) << opened.error().to_string();
    catalog = std::move(*opened);
    raw = std::make_unique<sql::Database>(raw_connection(catalog_file()));
  }

  std::filesystem::path catalog_file() const { return dir.path() / "catalog.sqlite"; }

  // Queues a file and expects the job to be created; gives the job id.
  std::string queue(const std::string& path, const std::string& event,
                    std::optional<std::int64_t> album = std::nullopt,
                    const std::string& event_name = "") {
    auto queued = catalog->enqueue_upload({.abs_path = path,
                                           .filename = std::filesystem::path(path).filename(),
                                           .ext = "jpg",
                                           .size_bytes = 1000,
                                           .event_id = event,
                                           .event_name = event_name,
                                           .batch_id = "batch-1",
                                           .album_id = album});
    EXPECT_TRUE(queued && *queued) << path;
    return value_of(*raw, "SELECT id FROM upload_jobs ORDER BY rowid DESC LIMIT 1");
  }

  std::string job_column(const std::string& job_id, const std::string& column) {
    return value_of(*raw, "SELECT " + column + " FROM upload_jobs WHERE id = '" + job_id + "'");
  }

  void set_jobs(const std::string& assignments, const std::string& job_id) {
    exec(*raw, "UPDATE upload_jobs SET " + assignments + " WHERE id = '" + job_id + "'");
  }

  TempDir dir;
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>(at(10h));
  std::shared_ptr<Catalog> catalog;
  std::unique_ptr<sql::Database> raw;
};

}  // namespace fennick::catalog::testing
