#include "scene.h"

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/permissions.h"
#include "platform/setting_value_json.h"

namespace platform::sim {

namespace {

using Json = nlohmann::json;

}  // namespace

void reject(std::string message) { throw SceneError{std::move(message)}; }

const Json& expect(const Json& value, int typeCode, const char* what) {
  auto type = static_cast<Json::value_t>(typeCode);
  bool matches = value.type() == type ||
                 (type == Json::value_t::number_integer && value.is_number_integer()) ||
                 (type == Json::value_t::number_float && value.is_number());
  if (!matches) reject(std::string("expected ") + what);
  return value;
}

std::string text(const Json& value, const char* what) {
  return expect(value, static_cast<int>(Json::value_t::string), what).get<std::string>();
}

int integer(const Json& value, const char* what) {
  expect(value, static_cast<int>(Json::value_t::number_integer), what);
  auto v = value.get<std::int64_t>();
  if (v < 0 || v > std::numeric_limits<int>::max()) reject(std::string(what) + " out of range");
  return static_cast<int>(v);
}

namespace {

const Json& expectType(const Json& value, Json::value_t type, const char* what) {
  return platform::sim::expect(value, static_cast<int>(type), what);
}

void parseApplications(const Json& section, Scene& scene) {
  expectType(section, Json::value_t::array, "a list of applications");
  for (const auto& entry : section) {
    expectType(entry, Json::value_t::object, "an application object");
    RunningApplication app;
    for (const auto& [key, value] : entry.items()) {
      if (key == "pid") {
        app.pid = integer(value, "a pid");
      } else if (key == "bundleIdentifier") {
        app.bundleIdentifier = text(value, "a bundle identifier");
      } else if (key == "name") {
        app.name = text(value, "a name");
      } else {
        reject("unknown application key \"" + key + "\"");
      }
    }
    if (app.pid <= 0) reject("every application needs a positive \"pid\"");
    scene.applications.push_back(std::move(app));
  }
}

void parseFrontmost(const Json& section, Scene& scene) { scene.frontmost = integer(section, "a pid"); }

void parseSettings(const Json& section, Scene& scene) {
  expectType(section, Json::value_t::object, "an object of settings");
  for (const auto& [key, value] : section.items()) {
    auto setting = settingValueFromJson(value);
    if (!setting) reject("setting \"" + key + "\" is not a boolean, number, text or {\"$data\": base64}");
    scene.settings.emplace_back(key, std::move(*setting));
  }
}

void parseTexts(const Json& section, std::vector<std::pair<std::string, std::string>>& into,
                const char* what) {
  expectType(section, Json::value_t::object, "an object of texts");
  for (const auto& [key, value] : section.items()) into.emplace_back(key, text(value, what));
}

void parseLoginItem(const Json& section, Scene& scene) {
  auto status = loginItemStatusFromString(text(section, "a login item status"));
  if (!status) reject("unknown login item status \"" + section.get<std::string>() + "\"");
  scene.loginItem = status;
}

void parseAlertAnswers(const Json& section, Scene& scene) {
  expectType(section, Json::value_t::array, "a list of button indices");
  for (const auto& answer : section) scene.alertAnswers.push_back(integer(answer, "a button index"));
}

void parseFailures(const Json& section, Scene& scene) {
  expectType(section, Json::value_t::object, "an object of failures");
  for (const auto& [operation, value] : section.items()) {
    if (value.is_null()) {
      scene.failures.emplace_back(operation, std::nullopt);
    } else if (value.is_string()) {
      scene.failures.emplace_back(operation, base::Error{"sim.failure", value.get<std::string>()});
    } else {
      expectType(value, Json::value_t::object, "a message, {\"code\", \"message\"} or null");
      base::Error error{"sim.failure", ""};
      for (const auto& [key, field] : value.items()) {
        if (key == "code") {
          error.code = text(field, "a code");
        } else if (key == "message") {
          error.message = text(field, "a message");
        } else {
          reject("unknown failure key \"" + key + "\"");
        }
      }
      scene.failures.emplace_back(operation, std::move(error));
    }
  }
}

void parsePermissionStates(const Json& section, std::vector<std::pair<std::string, std::string>>& into) {
  parseTexts(section, into, "a permission state");
  for (const auto& [name, state] : into) {
    if (!permissionStateFromString(state)) reject("unknown permission state \"" + state + "\" of \"" + name + "\"");
  }
}

void parsePasteboard(const Json& section, Scene& scene) {
  expectType(section, Json::value_t::object, "an object");
  for (const auto& [key, value] : section.items()) {
    if (key == "text") {
      scene.pasteboard = PasteboardContents{{{std::string(kPlainTextType), text(value, "a text")}}};
    } else if (key == "formats") {
      expectType(value, Json::value_t::object, "an object of formats by MIME type");
      PasteboardContents contents;
      for (const auto& [type, data] : value.items()) contents.formats.emplace_back(type, text(data, "a text"));
      scene.pasteboard = std::move(contents);
    } else if (key == "replaceWritesWith") {
      scene.pasteboardReplacement =
          value.is_null() ? std::optional<std::string>() : std::optional<std::string>(text(value, "a text or null"));
    } else {
      reject("unknown pasteboard key \"" + key + "\"");
    }
  }
}

void parseMicrophone(const Json& section, Scene& scene) {
  expectType(section, Json::value_t::object, "an object");
  for (const auto& [key, value] : section.items()) {
    if (key == "level") {
      scene.microphoneLevel = expectType(value, Json::value_t::number_float, "a level in decibels").get<float>();
    } else {
      reject("unknown microphone key \"" + key + "\"");
    }
  }
}

// One entry per top-level key; a later service adds its section here.
using SectionParser = std::function<void(const Json&, Scene&)>;
const std::vector<std::pair<std::string, SectionParser>>& sections() {
  static const std::vector<std::pair<std::string, SectionParser>> table = {
      {"applications", parseApplications},
      {"frontmost", parseFrontmost},
      {"settings", parseSettings},
      {"secrets", [](const Json& s, Scene& scene) { parseTexts(s, scene.secrets, "a secret"); }},
      {"permissions", [](const Json& s, Scene& scene) { parsePermissionStates(s, scene.permissions); }},
      {"permissionRequests",
       [](const Json& s, Scene& scene) { parsePermissionStates(s, scene.permissionRequests); }},
      {"loginItem", parseLoginItem},
      {"alertAnswers", parseAlertAnswers},
      {"failures", parseFailures},
      {"accessibility", parseAccessibility},
      {"pasteboard", parsePasteboard},
      {"microphone", parseMicrophone},
  };
  return table;
}

}  // namespace

base::Result<Scene> parseScene(std::string_view json) {
  Json document = Json::parse(json, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (document.is_discarded()) return base::failure("sim.scene", "the scene is not valid JSON");
  if (!document.is_object()) return base::failure("sim.scene", "the scene must be a JSON object");
  for (const auto& [key, value] : document.items()) {
    bool known = false;
    for (const auto& [name, parser] : sections()) known = known || name == key;
    if (!known) return base::failure("sim.scene", "unknown scene section \"" + key + "\"");
  }
  Scene scene;
  for (const auto& [name, parser] : sections()) {
    auto it = document.find(name);
    if (it == document.end()) continue;
    try {
      parser(*it, scene);
    } catch (const SceneError& e) {
      return base::failure("sim.scene", "scene section \"" + name + "\": " + e.message);
    }
  }
  return scene;
}

}  // namespace platform::sim
