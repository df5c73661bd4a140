#include "catalog/catalog.hpp"

#include "platform/text/ids.hpp"

namespace fennick::catalog {

Catalog::Catalog(sql::Database db, std::shared_ptr<runtime::Clock> clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}

std::string Catalog::now_text() const { return text::rfc3339_utc(clock_->now()); }

Result<void> Catalog::execute_for_tests(std::string_view sql) {
  return locked([&](sql::Database& db) { return db.execute_batch(sql); });
}

}  // namespace fennick::catalog
