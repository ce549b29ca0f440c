#include "platform/login_items.h"

#include <array>
#include <utility>

namespace platform {

namespace {
constexpr std::array<std::pair<LoginItemStatus, std::string_view>, 4> kNames{{
    {LoginItemStatus::notRegistered, "notRegistered"},
    {LoginItemStatus::enabled, "enabled"},
    {LoginItemStatus::requiresApproval, "requiresApproval"},
    {LoginItemStatus::notFound, "notFound"},
}};
}  // namespace

std::string_view toString(LoginItemStatus status) {
  for (const auto& [s, name] : kNames) {
    if (s == status) return name;
  }
  return "notFound";
}

std::optional<LoginItemStatus> loginItemStatusFromString(std::string_view text) {
  for (const auto& [s, name] : kNames) {
    if (name == text) return s;
  }
  return std::nullopt;
}

}  // namespace platform
