// The "accessibility" section of a scene: one tree per application.
#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "scene.h"

namespace platform::sim {

namespace {

using Json = nlohmann::json;

constexpr int kObject = static_cast<int>(Json::value_t::object);
constexpr int kArray = static_cast<int>(Json::value_t::array);
constexpr int kInteger = static_cast<int>(Json::value_t::number_integer);
constexpr int kNumber = static_cast<int>(Json::value_t::number_float);

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

double number(const Json& object, const char* key) {
  return expect(object.at(key), kNumber, "a number").get<double>();
}

// Builds one tree; element references are collected by id and resolved once
// every node exists.
class TreeBuilder {
 public:
  explicit TreeBuilder(AXTree& tree) : tree_(tree) {}

  int add(const Json& spec, int parent, bool application) {
    expect(spec, kObject, "an element object");
    int index = static_cast<int>(tree_.nodes.size());
    tree_.nodes.emplace_back();
    tree_.nodes[index].parent = parent;
    if (application) tree_.nodes[index].role = "AXApplication";
    std::vector<const Json*> children;
    for (const auto& [key, value] : spec.items()) {
      AXNode& node = tree_.nodes[index];
      if (key == "id" && !application) {
        node.id = text(value, "an element id");
        if (node.id.empty()) reject("an element id must not be empty");
        if (!tree_.ids.emplace(node.id, index).second) reject("the element id \"" + node.id + "\" is used twice");
      } else if (key == "role" && !application) {
        node.role = text(value, "a role");
      } else if (key == "attributes") {
        expect(value, kObject, "an object of attributes");
        for (const auto& [name, attribute] : value.items()) {
          node.attributes.emplace_back(name, AXValue());
          attributeValue(attribute, index, node.attributes.size() - 1);
        }
      } else if (key == "children") {
        expect(value, kArray, "a list of elements");
        for (const auto& child : value) children.push_back(&child);
      } else if (key == "actions") {
        node.actions = names(value);
      } else if (key == "settable") {
        node.settable = names(value);
      } else if (key == "errors") {
        expect(value, kObject, "an object of errors");
        for (const auto& [name, error] : value.items()) {
          auto code = axErrorFromString(text(error, "an error name"));
          if (!code) reject("unknown error \"" + error.get<std::string>() + "\"");
          node.errors.emplace_back(name, *code);
        }
      } else if (key == "text" && !application) {
        node.text = textState(value);
      } else if (key == "copyText" && !application) {
        node.copyText = text(value, "a text");
      } else if (key == "windowId" && !application) {
        node.windowId = static_cast<std::uint32_t>(integer(value, "a window id"));
      } else if ((key == "pid" || key == "focused") && application) {
        // Read by the caller.
      } else {
        reject("unknown element key \"" + key + "\"");
      }
    }
    for (const Json* child : children) {
      int childIndex = add(*child, index, false);
      tree_.nodes[index].children.push_back(childIndex);
    }
    return index;
  }

  void resolveReferences() {
    for (const auto& ref : references_) {
      AXNodeValue& slot = tree_.nodes[ref.node].attributes[ref.attribute].second;
      std::vector<int> indices;
      for (const auto& id : ref.ids) {
        int target = tree_.find(id);
        if (target < 0) reject("no element has the id \"" + id + "\"");
        indices.push_back(target);
      }
      if (ref.list) {
        slot = AXNodeRefList{std::move(indices)};
      } else {
        slot = AXNodeRef{indices.front()};
      }
    }
  }

 private:
  struct Reference {
    int node;
    std::size_t attribute;
    std::vector<std::string> ids;
    bool list;
  };

  static std::vector<std::string> names(const Json& value) {
    expect(value, kArray, "a list of names");
    std::vector<std::string> list;
    for (const auto& name : value) list.push_back(text(name, "a name"));
    return list;
  }

  static bool isReference(const Json& value) { return value.is_object() && keysOf(value) == std::set<std::string>{"element"}; }

  void attributeValue(const Json& value, int node, std::size_t attribute) {
    if (isReference(value)) {
      references_.push_back({node, attribute, {text(value.at("element"), "an element id")}, false});
      return;
    }
    if (value.is_array() && !value.empty() && isReference(value.front())) {
      Reference ref{node, attribute, {}, true};
      for (const auto& item : value) {
        if (!isReference(item)) reject("a list of elements holds only {\"element\": id} items");
        ref.ids.push_back(text(item.at("element"), "an element id"));
      }
      references_.push_back(std::move(ref));
      return;
    }
    tree_.nodes[node].attributes[attribute].second = plainValue(value);
  }

  static AXValue plainValue(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        return AXValue();
      case Json::value_t::string:
        return AXValue(value.get<std::string>());
      case Json::value_t::boolean:
        return AXValue(value.get<bool>());
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
        return AXValue(value.get<std::int64_t>());
      case Json::value_t::number_float:
        return AXValue(value.get<double>());
      case Json::value_t::array: {
        AXValue::List list;
        for (const auto& item : value) {
          if (isReference(item)) reject("a list of elements holds only {\"element\": id} items");
          list.push_back(plainValue(item));
        }
        return list;
      }
      default:
        break;
    }
    auto keys = keysOf(value);
    using Keys = std::set<std::string>;
    if (keys == Keys{"x", "y"}) return AXPoint{number(value, "x"), number(value, "y")};
    if (keys == Keys{"width", "height"}) return AXSize{number(value, "width"), number(value, "height")};
    if (keys == Keys{"x", "y", "width", "height"}) {
      return AXRect{{number(value, "x"), number(value, "y")}, {number(value, "width"), number(value, "height")}};
    }
    if (keys == Keys{"location", "length"}) {
      return AXRange{expect(value.at("location"), kInteger, "an integer").get<std::int64_t>(),
                     expect(value.at("length"), kInteger, "an integer").get<std::int64_t>()};
    }
    if (keys == Keys{"label", "value"}) {
      return AXCustomContent{text(value.at("label"), "a label"), text(value.at("value"), "a value")};
    }
    if (keys == Keys{"url"}) return AXURL{text(value.at("url"), "an address")};
    reject("an attribute value object must be a point {x, y}, size {width, height}, rect, range "
           "{location, length}, custom content {label, value}, {url} or {element}");
  }

  static AXTextState textState(const Json& value) {
    expect(value, kObject, "a text object");
    AXTextState state;
    bool hasSelection = false;
    for (const auto& [key, field] : value.items()) {
      if (key == "value") {
        state.value = text(field, "a text");
      } else if (key == "selection") {
        AXValue range = plainValue(field);
        if (!range.is<AXRange>()) reject("a selection must be {location, length}");
        state.selection = *range.get<AXRange>();
        hasSelection = true;
      } else {
        reject("unknown text key \"" + key + "\"");
      }
    }
    // Without a selection the caret stands at the end.
    if (!hasSelection) state.selection = {static_cast<std::int64_t>(base::text::graphemeCount(state.value)), 0};
    return state;
  }

  AXTree& tree_;
  std::vector<Reference> references_;
};

AXTree parseApplication(const Json& spec) {
  expect(spec, kObject, "an application object");
  AXTree tree;
  auto pid = spec.find("pid");
  if (pid == spec.end()) reject("every application needs a \"pid\"");
  tree.pid = integer(*pid, "a pid");
  if (tree.pid <= 0) reject("every application needs a positive \"pid\"");
  TreeBuilder builder(tree);
  builder.add(spec, -1, true);
  builder.resolveReferences();
  if (auto focused = spec.find("focused"); focused != spec.end()) {
    std::string id = text(*focused, "an element id");
    tree.focused = tree.find(id);
    if (tree.focused < 0) reject("no element has the focused id \"" + id + "\"");
  }
  return tree;
}

}  // namespace

void parseAccessibility(const Json& section, Scene& scene) {
  expect(section, kObject, "an object");
  AXScene ax;
  for (const auto& [key, value] : section.items()) {
    if (key == "applications") {
      expect(value, kArray, "a list of applications");
      for (const auto& app : value) ax.applications.push_back(parseApplication(app));
    } else if (key == "systemWide") {
      expect(value, kObject, "an object");
      for (const auto& [field, errors] : value.items()) {
        if (field != "errors") reject("unknown systemWide key \"" + field + "\"");
        expect(errors, kObject, "an object of errors");
        for (const auto& [name, error] : errors.items()) {
          auto code = axErrorFromString(text(error, "an error name"));
          if (!code) reject("unknown error \"" + error.get<std::string>() + "\"");
          ax.systemWideErrors.emplace_back(name, *code);
        }
      }
    } else {
      reject("unknown accessibility key \"" + key + "\"");
    }
  }
  scene.accessibility = std::move(ax);
}

}  // namespace platform::sim
