#include "platform/native/libsecret_store.h"

#include <libsecret/secret.h>

#include <mutex>

namespace platform::native {

namespace {

constexpr char kAccount[] = "account";

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

base::Error describe(const GError* error, const char* action) {
  // A keyring that stays locked (its unlock prompt dismissed) answers with
  // a refusal, or with nothing at all.
  if (!error || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return {"secrets.locked", std::string("The keyring is locked (") + action + ")" +
                                  (error && error->message ? std::string(": ") + error->message : std::string())};
  }
  std::string detail = error->message ? error->message : "unknown error";
  bool unreachable = (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                               error->domain == G_SPAWN_ERROR);
  if (unreachable) {
    return {"secrets.unavailable", std::string("The secret service is not available (") + action +
                                       "): " + detail};
  }
  return {"secrets.failed", std::string("The secret service refused to ") + action + ": " + detail};
}

}  // namespace

struct LibsecretStore::Impl {
  std::string service;
  SecretSchema schema{};
  std::mutex mutex;
};

LibsecretStore::LibsecretStore(std::string service) : impl_(std::make_unique<Impl>()) {
  impl_->service = std::move(service);
  impl_->schema.name = impl_->service.c_str();
  impl_->schema.flags = SECRET_SCHEMA_NONE;
  impl_->schema.attributes[0] = {kAccount, SECRET_SCHEMA_ATTRIBUTE_STRING};
  impl_->schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
}

LibsecretStore::~LibsecretStore() = default;

base::Result<std::optional<std::string>> LibsecretStore::read(std::string_view account) const {
  std::lock_guard lock(impl_->mutex);
  std::string name(account);
  GError* raw = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(&impl_->schema, nullptr, &raw, kAccount,
                                                          name.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return base::failure(describe(error.get(), "read a secret"));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes, length);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(secret));
}

base::Status LibsecretStore::write(std::string_view account, std::string_view secret) {
  std::lock_guard lock(impl_->mutex);
  std::string name(account);
  std::string label = impl_->service + " (" + name + ")";
  // The binary form keeps every byte of the secret, NUL included.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                        "text/plain");
  GError* raw = nullptr;
  gboolean stored = secret_password_store_binary_sync(&impl_->schema, SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &raw, kAccount,
                                                      name.c_str(), nullptr);
  secret_value_unref(value);
  ErrorPtr error(raw);
  if (error || !stored) return base::failure(describe(error.get(), "store a secret"));
  return {};
}

base::Status LibsecretStore::remove(std::string_view account) {
  std::lock_guard lock(impl_->mutex);
  std::string name(account);
  GError* raw = nullptr;
  secret_password_clear_sync(&impl_->schema, nullptr, &raw, kAccount, name.c_str(), nullptr);
  ErrorPtr error(raw);
  // Clearing nothing is not an error: it returns FALSE without an error.
  if (error) return base::failure(describe(error.get(), "remove a secret"));
  return {};
}

}  // namespace platform::native
