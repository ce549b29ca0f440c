#include "quill/support/environment.h"

#include <gtest/gtest.h>

#include <map>

namespace quill {
namespace {

EnvironmentLookup lookup(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Environment, DevelopmentIsOneCaseInsensitiveSwitch) {
  const std::vector<std::pair<std::optional<std::string>, bool>> table{
      {std::nullopt, false}, {"", false}, {"production", false}, {"dev", false},
      {"development", true}, {"Development", true}, {"DEVELOPMENT", true}};
  for (const auto& [value, development] : table) {
    std::map<std::string, std::string> variables;
    if (value) variables["ENVIRONMENT"] = *value;
    auto env = lookup(variables);
    EXPECT_EQ(isDevelopmentEnvironment(env), development) << value.value_or("unset");
    auto addresses = ServerAddresses::resolve(env);
    EXPECT_EQ(addresses.apiBaseURL, development ? "http://localhost:5410" : ServerAddresses::kProductionAPI);
    EXPECT_EQ(addresses.webBaseURL, development ? "http://localhost:4200" : ServerAddresses::kProductionWeb);
  }
  EXPECT_FALSE(isDevelopmentEnvironment(lookup({{"environment", "development"}})));
}

TEST(Environment, OverridesPointAtLoopbackOrHttpsOnly) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"http://localhost:9000", "http://localhost:9000"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"https://staging.example.com", "https://staging.example.com"},
      {"http://staging.example.com", std::string(ServerAddresses::kProductionAPI)},
      {"http://127.0.0.1.evil.example:80", std::string(ServerAddresses::kProductionAPI)},
      {"http://localhost@evil.example", std::string(ServerAddresses::kProductionAPI)},
      {"ftp://127.0.0.1", std::string(ServerAddresses::kProductionAPI)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    auto addresses = ServerAddresses::resolve(lookup({{"QM_API_BASE_URL", c.value}}),
                                              [&](const std::string& line) { warnings.push_back(line); });
    EXPECT_EQ(addresses.apiBaseURL, c.expected) << c.value;
    EXPECT_EQ(warnings.empty(), c.expected != ServerAddresses::kProductionAPI) << c.value;
    EXPECT_EQ(addresses.webBaseURL, ServerAddresses::kProductionWeb);
  }
}

}  // namespace
}  // namespace quill
