#include "sim_services.h"

namespace platform::sim {

base::Result<std::optional<std::string>> SimSecretStore::read(std::string_view account) const {
  if (auto error = desktop_->failure(operation::readSecret)) return base::failure(std::move(*error));
  return desktop_->secret(account);
}

base::Status SimSecretStore::write(std::string_view account, std::string_view secret) {
  if (auto error = desktop_->failure(operation::writeSecret)) return base::failure(std::move(*error));
  desktop_->setSecret(account, secret);
  return {};
}

base::Status SimSecretStore::remove(std::string_view account) {
  if (auto error = desktop_->failure(operation::removeSecret)) return base::failure(std::move(*error));
  desktop_->removeSecret(account);
  return {};
}

}  // namespace platform::sim
