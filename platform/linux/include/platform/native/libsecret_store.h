#pragma once
// LibsecretStore: secrets in the desktop's secret service (gnome-keyring,
// KWallet, ...) through libsecret. Items use a schema named after the
// service (the application name) with one attribute, "account", and live in
// the default collection. When no secret service can be reached the calls
// fail with the code "secrets.unavailable"; other failures (a locked or
// refused collection) with "secrets.failed". Messages never contain the
// secret. Calls block while the service answers (it may show an unlock
// prompt): call them off the main thread where that matters. Thread-safe.

#include <memory>
#include <string>

#include "platform/secret_store.h"

namespace platform::native {

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string service);
  ~LibsecretStore() override;

  base::Result<std::optional<std::string>> read(std::string_view account) const override;
  base::Status write(std::string_view account, std::string_view secret) override;
  base::Status remove(std::string_view account) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::native
