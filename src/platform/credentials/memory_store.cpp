/*
 * Holds one optional secret behind a mutex, with a switch that makes load, save and remove fail,
 * and counters that show what callers attempted.
 */
#include "platform/credentials/store.hpp"

namespace fennick::credentials {
namespace {

std::unexpected<Error> broken() { return std::unexpected(Error{"the credential store is unavailable"}); }

}  // namespace

std::expected<std::optional<std::string>, Error> MemoryStore::load() {
  std::lock_guard lock(mutex_);
  if (failing_) return broken();
  return secret_;
}

std::expected<void, Error> MemoryStore::save(std::string_view secret) {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so one good save and one refused save give saves() == 2.
  ++saves_;
  if (failing_) return broken();
  secret_ = std::string(secret);
  return {};
}

std::expected<void, Error> MemoryStore::remove() {
  std::lock_guard lock(mutex_);
  ++removals_;
  if (failing_) return broken();
  secret_.reset();
  return {};
}

void MemoryStore::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  // The secret is left alone, so it can be loaded again once failing is switched off.
  failing_ = failing;
}

std::optional<std::string> MemoryStore::peek() const {
  std::lock_guard lock(mutex_);
  // Ignores failing_, so the content can be inspected while the store refuses its callers.
  return secret_;
}

std::size_t MemoryStore::saves() const {
  std::lock_guard lock(mutex_);
  return saves_;
}

std::size_t MemoryStore::removals() const {
  std::lock_guard lock(mutex_);
  return removals_;
}

}  // namespace fennick::credentials
