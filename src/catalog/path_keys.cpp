// Assets and staged rows keyed by their path's bytes. Catalogs of earlier
// versions keyed them by the shown text, which names that differ only in
// bytes that are not UTF-8 share ("caf\xe8.jpg" and "caf\xe9.jpg" both show
// "caf\uFFFD.jpg"), so one of two files lost its row. SQLite cannot change a
// table's constraints in place: each table is rebuilt once, in one
// transaction, keeping every row and id (so every job keeps its asset).
#include <fmt/format.h>

#include <array>

#include "catalog/catalog.hpp"
#include "platform/log/log.hpp"

namespace fennick::catalog {

namespace {

// The path's own bytes: fs_path when the path is not UTF-8, else the text
// (whose bytes are the path's). Stored, so it can carry the uniqueness.
constexpr std::string_view kPathKeyColumn =
    "path_key BLOB NOT NULL GENERATED ALWAYS AS (CAST(COALESCE(fs_path, abs_path) AS BLOB)) STORED";

struct Rekeyed {
  std::string_view table;
  // What stays unique in the rebuilt table, over path_key.
  std::string_view unique;
};

constexpr std::array<Rekeyed, 2> kRekeyed = {{
    {"assets", "UNIQUE(path_key)"},
    {"staged_batch", "UNIQUE(path_key, event_id)"},
}};

struct Column {
  std::string name;
  std::string type;
  bool not_null = false;
  std::optional<std::string> default_sql;
  bool key = false;
};

Result<Column> read_column(const sql::Statement& row) {
  sql::RowReader r(row);
  Column column{.name = r.text(), .type = r.text(), .not_null = r.flag(), .default_sql = r.opt_text(), .key = r.flag()};
  if (auto read = r.finish(); !read) return sql::failure_of(read);
  return column;
}

Result<std::string> read_text(const sql::Statement& row) { return row.text(0); }

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Every column the table has now (a later version's too), as it is declared,
// less the uniqueness on the shown text; then the key.
std::string rebuilt_definition(const Rekeyed& table, const std::vector<Column>& columns, std::string_view name) {
  std::string out = fmt::format("CREATE TABLE {} (", sql_name(name));
  for (const Column& c : columns) {
    out += sql_name(c.name) + " " + c.type;
    if (c.key) out += c.type == "INTEGER" ? " PRIMARY KEY AUTOINCREMENT" : " PRIMARY KEY";
    if (c.not_null) out += " NOT NULL";
    if (c.default_sql) out += " DEFAULT " + *c.default_sql;
    out += ", ";
  }
  return out + std::string(kPathKeyColumn) + ", " + std::string(table.unique) + ")";
}

Result<void> rebuild(sql::Database& db, const Rekeyed& table) {
  auto columns = db.query_all("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid",
                              read_column, table.table);
  if (!columns) return sql::failure_of(columns);
  // Indexes and triggers of the table go with it; they are made again as they were.
  auto attached = db.query_all(
      "SELECT sql FROM sqlite_master WHERE tbl_name = ?1 AND type IN ('index', 'trigger') AND sql IS NOT NULL",
      read_text, table.table);
  if (!attached) return sql::failure_of(attached);
  const std::string fresh = std::string(table.table) + "_rekeyed";
  std::string names;
  for (const Column& c : *columns) names += (names.empty() ? "" : ", ") + sql_name(c.name);
  std::string script = rebuilt_definition(table, *columns, fresh) + ";\n";
  script += fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {2};\n", sql_name(fresh), names, sql_name(table.table));
  script += fmt::format("DROP TABLE {};\n", sql_name(table.table));
  script += fmt::format("ALTER TABLE {} RENAME TO {};\n", sql_name(fresh), sql_name(table.table));
  for (const std::string& sql : *attached) script += sql + ";\n";
  return db.execute_batch(script);
}

Result<bool> keyed_by_bytes(sql::Database& db, std::string_view table) {
  return db.exists("SELECT 1 FROM pragma_table_xinfo(?1) WHERE name = 'path_key'", table);
}

// Two rows of an older catalog never share bytes (a row's shown text is made
// from them); should a hand-edited file hold two, the uniqueness fails the
// rebuild as a whole and the catalog stays as it was.
Result<void> rebuild_all(sql::Database& db) {
  for (const Rekeyed& table : kRekeyed) {
    auto keyed = keyed_by_bytes(db, table.table);
    if (!keyed) return sql::failure_of(keyed);
    if (*keyed) continue;
    if (auto rebuilt = rebuild(db, table); !rebuilt) return rebuilt;
  }
  return {};
}

}  // namespace

Result<void> key_paths_by_bytes(sql::Database& db) {
  bool all_keyed = true;
  for (const Rekeyed& table : kRekeyed) {
    auto keyed = keyed_by_bytes(db, table.table);
    if (!keyed) return sql::failure_of(keyed);
    all_keyed = all_keyed && *keyed;
  }
  if (all_keyed) return {};
  // The jobs' references to assets must not be checked (nor cascaded) while
  // assets is dropped and made again; and a rename must not rewrite or check
  // triggers of other tables that name assets in their bodies. Both pragmas
  // take effect only outside a transaction.
  if (auto off = db.execute_batch("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"); !off) return off;
  auto done = db.execute_batch("BEGIN IMMEDIATE;");
  if (done) {
    done = rebuild_all(db);
    if (done) {
      done = db.execute_batch("COMMIT;");
    } else {
      (void)db.execute_batch("ROLLBACK;");
    }
  }
  auto restored = db.execute_batch("PRAGMA legacy_alter_table=OFF; PRAGMA foreign_keys=ON;");
  if (!done) {
    FNK_ERROR(log::kCatalog, "catalog rekey by path bytes failed: {}", done.error().to_string());
    return done;
  }
  return restored;
}

}  // namespace fennick::catalog
