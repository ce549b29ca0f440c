#include "quill/support/environment.h"

#include "base/text.h"

namespace quill {

namespace {

// The host of an "http://host[:port]/..." address, lower-cased; empty when
// the text has no authority.
std::string hostOf(std::string_view url, std::string_view scheme) {
  std::string_view rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    return close == std::string_view::npos ? std::string() : base::text::asciiLower(std::string(rest.substr(1, close - 1)));
  }
  return base::text::asciiLower(std::string(rest.substr(0, rest.find(':'))));
}

// "127.a.b.c" with four decimal parts.
bool isLoopbackIPv4(const std::string& host) {
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t end = std::min(host.find('.', start), host.size());
    const std::string part = host.substr(start, end - start);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

void applyOverride(const EnvironmentLookup& env, std::string_view name, std::string& target,
                   const std::function<void(const std::string&)>& warn) {
  auto value = env(name);
  if (!value || value->empty()) return;
  if (!isAcceptableServerOverride(*value)) {
    if (warn) warn("⚠️ Ignoring " + std::string(name) + ": only https or loopback http addresses are accepted");
    return;
  }
  target = withoutTrailingSlash(*value);
}

}  // namespace

bool isHttpsAddress(std::string_view url) {
  const std::string lower = base::text::asciiLower(url);
  return lower.starts_with("https://") && !hostOf(lower, "https://").empty();
}

bool isLoopbackHttpAddress(std::string_view url) {
  const std::string lower = base::text::asciiLower(url);
  if (!lower.starts_with("http://")) return false;
  const std::string host = hostOf(lower, "http://");
  return host == "localhost" || host == "::1" || isLoopbackIPv4(host);
}

bool isAcceptableServerOverride(const std::string& url) { return isHttpsAddress(url) || isLoopbackHttpAddress(url); }

bool isDevelopmentEnvironment(const EnvironmentLookup& env) {
  auto value = env("ENVIRONMENT");
  return value && base::text::asciiLower(*value) == "development";
}

ServerAddresses ServerAddresses::resolve(const EnvironmentLookup& env,
                                         const std::function<void(const std::string&)>& warn) {
  ServerAddresses addresses;
  if (isDevelopmentEnvironment(env)) {
    addresses.apiBaseURL = std::string(kDevelopmentAPI);
    addresses.webBaseURL = std::string(kDevelopmentWeb);
  } else {
    addresses.apiBaseURL = std::string(kProductionAPI);
    addresses.webBaseURL = std::string(kProductionWeb);
  }
  applyOverride(env, "QM_API_BASE_URL", addresses.apiBaseURL, warn);
  applyOverride(env, "QM_WEB_BASE_URL", addresses.webBaseURL, warn);
  return addresses;
}

}  // namespace quill
