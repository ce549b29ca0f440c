#pragma once
// SecretStore: tokens and other secrets, kept out of the settings file.
// Each secret is stored under an account name within the store's service.
// Thread-safe. A call may wait for the user (a keyring that asks to be
// unlocked): never make it on a thread that must stay responsive. Errors
// carry a message fit for a log line (never the secret) and a code:
// "secrets.unavailable" (no secret service answers), "secrets.locked" (the
// keyring stayed locked) or "secrets.failed".

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret, or nullopt when none is stored.
  virtual base::Result<std::optional<std::string>> read(std::string_view account) const = 0;
  virtual base::Status write(std::string_view account, std::string_view secret) = 0;
  // Removing a secret that does not exist succeeds.
  virtual base::Status remove(std::string_view account) = 0;
};

}  // namespace platform
