#pragma once
// Small builders of simulated-desktop scenes for the Teams tests: elements
// as JSON values, applications of such elements.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace plenum::test::teams {

using Json = nlohmann::json;

inline Json node(std::string id, std::string role, Json attributes = Json::object(), std::vector<Json> children = {}) {
  Json element{{"id", std::move(id)}, {"role", std::move(role)}, {"attributes", std::move(attributes)}};
  if (!children.empty()) element["children"] = std::move(children);
  return element;
}

// A window element; `frame` gives it a place and size.
inline Json window(std::string id, Json attributes, std::vector<Json> children = {}) {
  if (!attributes.contains("AXMinimized")) attributes["AXMinimized"] = false;
  return node(std::move(id), "AXWindow", std::move(attributes), std::move(children));
}

inline Json domId(std::string id, std::string domIdentifier) {
  return node(std::move(id), "AXButton", {{"AXDOMIdentifier", std::move(domIdentifier)}});
}

inline Json classes(std::string id, std::string role, std::vector<std::string> classList, std::vector<Json> children = {},
                    Json attributes = Json::object()) {
  attributes["AXDOMClassList"] = std::move(classList);
  return node(std::move(id), std::move(role), std::move(attributes), std::move(children));
}

// One application (process `pid`, named `name`) with the given top-level
// elements, as a scene.
inline std::string app(int pid, std::string name, std::vector<Json> children) {
  Json scene{{"applications", Json::array({{{"pid", pid}, {"name", name}}})},
             {"accessibility", {{"applications", Json::array({{{"pid", pid}, {"children", std::move(children)}}})}}}};
  return scene.dump();
}

}  // namespace plenum::test::teams
