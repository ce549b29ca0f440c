#pragma once
// The environment switch and the server base addresses.
//
// Development mode ("ENVIRONMENT" equal to "development" in any letter case)
// is one switch for the whole application. The base addresses are worked out
// once by the process entry and handed down; tests may point them at a
// loopback server with "QM_API_BASE_URL" / "QM_WEB_BASE_URL".

#include <functional>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace quill {

using base::EnvironmentLookup;
using base::processEnvironment;

// True when "ENVIRONMENT", lower-cased, equals "development". Reads afresh.
bool isDevelopmentEnvironment(const EnvironmentLookup& env);

// "https://" followed by a host (any letter case).
bool isHttpsAddress(std::string_view url);
// "http://" to a loopback host: localhost, [::1] or 127.x.y.z.
bool isLoopbackHttpAddress(std::string_view url);
// True for an https address, or a plain http one to a loopback host: the
// only server overrides taken from the environment, so that tokens never
// travel in the clear to another machine.
bool isAcceptableServerOverride(const std::string& url);

struct ServerAddresses {
  // No trailing slash; callers append a path that begins with "/".
  std::string apiBaseURL;
  std::string webBaseURL;

  static constexpr std::string_view kProductionAPI = "https://api.quillmate.app";
  static constexpr std::string_view kProductionWeb = "https://quillmate.app";
  static constexpr std::string_view kDevelopmentAPI = "http://localhost:5410";
  static constexpr std::string_view kDevelopmentWeb = "http://localhost:4200";

  // Production or development addresses, then the overrides. An override is
  // taken only when it is https, or plain http to a loopback host; any other
  // value is ignored (with `warn` told why), so tokens never travel in the
  // clear to another machine.
  static ServerAddresses resolve(const EnvironmentLookup& env,
                                 const std::function<void(const std::string&)>& warn = {});

  bool operator==(const ServerAddresses&) const = default;
};

}  // namespace quill
