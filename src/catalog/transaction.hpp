// One transaction around a body of statements, for operations that write
// several rows and must leave nothing of themselves when one fails.
#pragma once

#include "catalog/sqlite.hpp"

namespace fennick::catalog {

// Runs `body` inside one transaction and commits when it succeeds; on any
// failure the guard rolls everything back and the first error is returned.
template <class Body>
auto in_transaction(sql::Database& db, Body&& body) -> decltype(body()) {
  auto tx = sql::Transaction::begin(db);
  if (!tx) return sql::failure_of(tx);
  auto result = body();
  if (!result) return result;
  if (auto committed = tx->commit(); !committed) return sql::failure_of(committed);
  return result;
}

}  // namespace fennick::catalog
