#include "platform/permissions.h"

#include <array>
#include <utility>

namespace platform {

namespace {

constexpr std::array<std::pair<Permission, std::string_view>, 4> kPermissions = {{
    {Permission::microphone, "microphone"},
    {Permission::accessibility, "accessibility"},
    {Permission::screenRecording, "screenRecording"},
    {Permission::systemAudio, "systemAudio"},
}};

constexpr std::array<std::pair<PermissionState, std::string_view>, 4> kStates = {{
    {PermissionState::notDetermined, "notDetermined"},
    {PermissionState::denied, "denied"},
    {PermissionState::restricted, "restricted"},
    {PermissionState::authorized, "authorized"},
}};

template <class Table, class Enum>
std::string_view nameOf(const Table& table, Enum value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  return {};
}

template <class Enum, class Table>
std::optional<Enum> valueOf(const Table& table, std::string_view text) {
  for (const auto& [v, name] : table) {
    if (name == text) return v;
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(Permission permission) { return nameOf(kPermissions, permission); }
std::optional<Permission> permissionFromString(std::string_view text) {
  return valueOf<Permission>(kPermissions, text);
}
std::string_view toString(PermissionState state) { return nameOf(kStates, state); }
std::optional<PermissionState> permissionStateFromString(std::string_view text) {
  return valueOf<PermissionState>(kStates, text);
}

bool Permissions::asksUser(Permission /*permission*/) const { return false; }

}  // namespace platform
