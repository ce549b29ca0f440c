#pragma once
// Settings values as JSON, shared by the settings file and simulated scenes:
// booleans, integers, doubles and texts are stored as themselves (a double
// always keeps its decimal point, so it reads back as a double), and bytes as
// an object {"$data": "<base64>"}.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "platform/settings_store.h"

namespace platform {

nlohmann::json settingValueToJson(const SettingValue& value);

// The value a JSON value encodes, or nullopt for anything that is not one of
// the forms above (null, arrays, other objects, integers beyond 64 bits, bad
// base64).
std::optional<SettingValue> settingValueFromJson(const nlohmann::json& json);

}  // namespace platform
