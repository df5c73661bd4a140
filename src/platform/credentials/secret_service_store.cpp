/*
 * Maps the three store operations onto libsecret's synchronous calls, which block until the
 * service answers. The object holds only the service and account names; the secret is fetched or
 * handed over anew in each call. Save, load and remove must pass the same two attributes, since
 * these are how an entry is found again. Failures arrive as a GError, which take_error turns into
 * the store's own error type.
 */
#include <libsecret/secret.h>

#include "platform/credentials/store.hpp"

namespace fennick::credentials {
namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it would leave
// entries already saved unfound. The null name ends the attribute list.
const SecretSchema kSchema = {
    "com.fennickapp.desktop.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Takes ownership of `error`: the message is copied before the GError is freed, so the caller must
// not use it afterwards. A null error gives the fallback text.
Error take_error(GError* error, const char* fallback) {
  Error out{error && error->message ? error->message : fallback};
  if (error) g_error_free(error);
  return out;
}

class SecretServiceStore : public Store {
 public:
  SecretServiceStore(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  std::expected<std::optional<std::string>, Error> load() override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&kSchema, nullptr, &error, "service", service_.c_str(),
                                                "username", account_.c_str(), nullptr);
    // Checked before the secret, because a null secret means "no entry" only when there is no
    // error.
    if (error) return std::unexpected(take_error(error, "the secret could not be read"));
    if (!secret) return std::optional<std::string>{};
    std::string out(secret);
    secret_password_free(secret);  // wipes the copy libsecret made
    return std::optional<std::string>(std::move(out));
  }

  std::expected<void, Error> save(std::string_view secret) override {
    GError* error = nullptr;
    // libsecret takes a NUL-terminated string, which a string_view does not promise.
    std::string value(secret);
    // The label is for people browsing the keyring; lookups use the attributes. Account "a" and
    // service "b" give "a.b".
    std::string label = account_ + "." + service_;
    gboolean stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &error, "service",
                                                 service_.c_str(), "username", account_.c_str(), nullptr);
    if (error || !stored) return std::unexpected(take_error(error, "the secret could not be stored"));
    return {};
  }

  std::expected<void, Error> remove() override {
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(&kSchema, nullptr, &error, "service", service_.c_str(), "username",
                               account_.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error, "the secret could not be deleted"));
    return {};
  }

 private:
  std::string service_;
  std::string account_;
};

}  // namespace

std::unique_ptr<Store> secret_service_store(std::string service, std::string account) {
  return std::make_unique<SecretServiceStore>(std::move(service), std::move(account));
}

}  // namespace fennick::credentials
