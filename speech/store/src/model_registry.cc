#include "hearken/model_registry.h"

#include "hearken/url.h"

namespace hearken {

ModelRegistryError::ModelRegistryError(std::string address)
    : address_(std::move(address)), description_("Invalid URL construction: " + address_) {}

std::optional<std::string> proxyFor(const ProxyConfiguration& configuration, std::string_view targetScheme) {
  const std::string prefix = targetScheme == "https" ? "HTTPS" : "HTTP";
  auto enabled = configuration.find(prefix + "Enable");
  auto host = configuration.find(prefix + "Proxy");
  auto port = configuration.find(prefix + "Port");
  if (enabled == configuration.end() || host == configuration.end() || port == configuration.end()) {
    return std::nullopt;
  }
  if (!std::get<bool>(enabled->second)) return std::nullopt;
  return "http://" + std::get<std::string>(host->second) + ":" + std::to_string(std::get<int>(port->second));
}

ModelRegistry::ModelRegistry(AppLogger logger, Environment environment, std::string defaultBase)
    : logger_(std::move(logger)), environment_(std::move(environment)), defaultBase_(std::move(defaultBase)) {}

std::string ModelRegistry::baseURL() const {
  {
    std::lock_guard lock(mutex_);
    if (override_) return *override_;
  }
  if (auto value = environment_("REGISTRY_URL")) return *value;
  if (auto value = environment_("MODEL_REGISTRY_URL")) return *value;
  return defaultBase_;
}

void ModelRegistry::setBaseURL(std::string base) {
  std::lock_guard lock(mutex_);
  override_ = std::move(base);
}

std::string ModelRegistry::checked(std::string address) const {
  if (!Url::parse(address)) throw ModelRegistryError(std::move(address));
  return address;
}

std::string ModelRegistry::resolveModel(std::string_view repo, std::string_view path) const {
  return checked(baseURL() + "/" + std::string(repo) + "/resolve/main/" + std::string(path));
}

std::string ModelRegistry::resolveDataset(std::string_view dataset, std::string_view path) const {
  return checked(baseURL() + "/datasets/" + std::string(dataset) + "/resolve/main/" + std::string(path));
}

std::string ModelRegistry::apiModels(std::string_view repo, std::string_view path) const {
  return checked(baseURL() + "/api/models/" + std::string(repo) + "/" + std::string(path));
}

std::string ModelRegistry::apiDatasets(std::string_view dataset, std::string_view path) const {
  return checked(baseURL() + "/api/datasets/" + std::string(dataset) + "/" + std::string(path));
}

std::string ModelRegistry::resolveDatasetBase(std::string_view dataset) const {
  return baseURL() + "/datasets/" + std::string(dataset) + "/resolve/main";
}

std::optional<ProxyConfiguration> ModelRegistry::proxyConfiguration() const {
  ProxyConfiguration configuration;
  if (auto value = environment_("https_proxy")) addProxy(configuration, "HTTPS", *value);
  if (auto value = environment_("http_proxy")) addProxy(configuration, "HTTP", *value);
  if (configuration.empty()) return std::nullopt;
  return configuration;
}

void ModelRegistry::addProxy(ProxyConfiguration& configuration, std::string_view scheme,
                             const std::string& value) const {
  // Proxy addresses may carry credentials: only the redacted form is logged.
  auto url = Url::parse(value);
  if (!url || url->host.empty() || !url->port) {
    logger_.warning("Invalid " + std::string(scheme) + " proxy URL: " + redactUserInfo(value));
    return;
  }
  const std::string prefix(scheme);
  logger_.info("Configured " + prefix + " proxy: " + url->host + ":" + std::to_string(*url->port));
  configuration[prefix + "Enable"] = true;
  configuration[prefix + "Proxy"] = url->host;
  configuration[prefix + "Port"] = *url->port;
}

}  // namespace hearken
