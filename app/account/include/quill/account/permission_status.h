#pragma once
// PermissionStatus: the state of one permission the application needs.

#include <string_view>

namespace quill {

enum class PermissionStatus { unknown, notDetermined, denied, restricted, authorized };

std::string_view toString(PermissionStatus status);

}  // namespace quill
