// The credential store: one secret per (service, account), kept by the
// desktop's Secret Service, or in memory for tests. Never a plain file.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fennick::credentials {

struct Error {
  std::string message;  // the store's own words; never the secret
};

class Store {
 public:
  virtual ~Store() = default;
  // The secret, or none when the entry holds nothing.
  virtual std::expected<std::optional<std::string>, Error> load() = 0;
  // Replaces any earlier secret of the entry.
  virtual std::expected<void, Error> save(std::string_view secret) = 0;
  // An entry that does not exist counts as deleted.
  virtual std::expected<void, Error> remove() = 0;
};

// The Secret Service (libsecret) entry with the attributes service and
// username, in the default collection. Without a reachable Secret Service
// every call fails, so nothing survives a restart.
std::unique_ptr<Store> secret_service_store(std::string service, std::string account);

// Every call of `inner` on a thread of its own, waited for at most `bound`:
// a keyring that prompts, is locked or has no session bus must never hold a
// caller. The first failure (an error or no answer in time) is one WARN line;
// from then on every call fails at once, so the session lives in memory for
// the rest of the run. A call that did not answer finishes in the background.
std::shared_ptr<Store> bounded_store(std::shared_ptr<Store> inner, std::chrono::milliseconds bound);
inline constexpr std::chrono::seconds kStoreBound{3};

// Keeps the secret in this object only. `set_failing` makes every call fail,
// to test callers that must shrug a broken store off.
class MemoryStore : public Store {
 public:
  std::expected<std::optional<std::string>, Error> load() override;
  std::expected<void, Error> save(std::string_view secret) override;
  std::expected<void, Error> remove() override;

  void set_failing(bool failing);
  // What the entry holds now, and how many saves and removals it saw.
  std::optional<std::string> peek() const;
  std::size_t saves() const;
  std::size_t removals() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> secret_;
  bool failing_ = false;
  std::size_t saves_ = 0;
  std::size_t removals_ = 0;
};

}  // namespace fennick::credentials
