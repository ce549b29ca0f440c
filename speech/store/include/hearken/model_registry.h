#pragma once
// ModelRegistry: where models are downloaded from. Holds the base address of
// the model hub (a default, replaceable by an override or by REGISTRY_URL /
// MODEL_REGISTRY_URL), builds the hub addresses the download layer needs,
// and turns https_proxy / http_proxy into the proxy settings of the session.
// Set the override once at start-up; reads are then thread-safe.

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hearken/app_logger.h"
#include "hearken/environment.h"

namespace hearken {

class ModelRegistryError : public std::exception {
 public:
  // The only case: an address that does not parse.
  explicit ModelRegistryError(std::string address);
  const std::string& address() const { return address_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string address_;
  std::string description_;
};

// The proxy dictionary of a session: keys "HTTPSEnable", "HTTPSProxy",
// "HTTPSPort", "HTTPEnable", "HTTPProxy", "HTTPPort".
using ProxyValue = std::variant<bool, std::string, int>;
using ProxyConfiguration = std::map<std::string, ProxyValue>;

// The proxy address ("http://host:port") a request to `targetScheme` goes
// through, if the configuration names one.
std::optional<std::string> proxyFor(const ProxyConfiguration& configuration, std::string_view targetScheme);

class ModelRegistry {
 public:
  static constexpr std::string_view defaultBaseURL = "https://huggingface.co";

  explicit ModelRegistry(AppLogger logger, Environment environment = processEnvironment(),
                         std::string defaultBase = std::string(defaultBaseURL));

  // Override, else REGISTRY_URL, else MODEL_REGISTRY_URL, else the default.
  std::string baseURL() const;
  void setBaseURL(std::string base);

  // base + "/" + repo + "/resolve/main/" + path; throws ModelRegistryError.
  std::string resolveModel(std::string_view repo, std::string_view path) const;
  std::string resolveDataset(std::string_view dataset, std::string_view path) const;
  std::string apiModels(std::string_view repo, std::string_view path) const;
  std::string apiDatasets(std::string_view dataset, std::string_view path) const;
  std::string resolveDatasetBase(std::string_view dataset) const;

  // Reads https_proxy and http_proxy (lower case only); nothing when neither
  // gives a valid host and port.
  std::optional<ProxyConfiguration> proxyConfiguration() const;

  const Environment& environment() const { return environment_; }

 private:
  std::string checked(std::string address) const;
  void addProxy(ProxyConfiguration& configuration, std::string_view scheme, const std::string& value) const;

  AppLogger logger_;
  Environment environment_;
  std::string defaultBase_;
  mutable std::mutex mutex_;
  std::optional<std::string> override_;
};

}  // namespace hearken
