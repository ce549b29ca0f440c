#include "plenum/logging/telemetry_setup.h"

#include "platform/settings_store.h"

namespace plenum {

TelemetrySettings telemetrySettingsFrom(const platform::SettingsStore* store) {
  TelemetrySettings settings;
  if (!store) return settings;
  if (auto token = store->stringValue("telemetry.clientToken"); token && !token->empty()) {
    settings.clientToken = *token;
  }
  if (auto url = store->stringValue("telemetry.intakeUrl"); url && !url->empty()) {
    settings.intakeUrl = *url;
  }
  return settings;
}

TelemetrySetup::TelemetrySetup(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

LogAttributes TelemetrySetup::telemetryGlobalAttributes() const {
  HostFacts facts = dependencies_.hostFacts ? dependencies_.hostFacts() : HostFacts{};
  return plenum::telemetryGlobalAttributes(facts, dependencies_.context->sdkVersionTag());
}

void TelemetrySetup::initTelemetryLogger(const std::optional<std::string>& environment) {
  std::lock_guard lock(mutex_);
  if (client_) return;
  TelemetrySettings settings = dependencies_.settings;
  settings.environment = environment.value_or("unknown");
  client_ = TelemetryClient::create(std::move(settings), dependencies_.queue, *dependencies_.clock,
                                    dependencies_.transport, dependencies_.console);
  for (const auto& [key, value] : telemetryGlobalAttributes()) client_->addTag(key, value);
  dependencies_.context->installTelemetryLogger(client_);
}

std::shared_ptr<TelemetryClient> TelemetrySetup::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

}  // namespace plenum
