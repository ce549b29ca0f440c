#include "plenum/accessibility/ui_element_selector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "base/regex.h"
#include "base/text.h"
#include "platform/accessibility.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

using platform::AXValue;
using Kind = UiElementSelector::Kind;

struct UiElementSelector::Node {
  Kind kind = Kind::andAll;
  std::string attribute;
  std::string text;
  std::vector<std::string> values;
  int depth = 0;
  std::vector<UiElementSelector> members;
  // regex and i18nTemplate: the compiled pattern, or why it cannot be used.
  std::optional<base::Regex> pattern;
  std::string patternSource;
  std::string patternProblem;
  mutable std::atomic<bool> problemLogged{false};
};

namespace {

using NodePtr = std::shared_ptr<UiElementSelector::Node>;

NodePtr makeNode(Kind kind, std::string attribute = {}, std::string text = {}) {
  auto node = std::make_shared<UiElementSelector::Node>();
  node->kind = kind;
  node->attribute = std::move(attribute);
  node->text = std::move(text);
  return node;
}

constexpr std::string_view kMetacharacters = "\\^$.|?*+()[]{}";

std::string escapeRegex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (kMetacharacters.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// "{{name}}" placeholders become ".*?"; everything else is literal.
std::string templatePattern(std::string_view tmpl) {
  std::string pattern;
  std::size_t position = 0;
  while (true) {
    std::size_t open = tmpl.find('{', position);
    if (open == std::string_view::npos || tmpl.substr(open, 2) != "{{") break;
    std::size_t close = tmpl.find('}', open + 2);
    if (close == std::string_view::npos || tmpl.substr(close, 2) != "}}") break;
    pattern += escapeRegex(tmpl.substr(position, open - position));
    pattern += ".*?";
    position = close + 2;
  }
  pattern += escapeRegex(tmpl.substr(position));
  return pattern;
}

void compilePattern(UiElementSelector::Node& node, std::string source) {
  node.patternSource = std::move(source);
  auto compiled = base::Regex::compile(node.patternSource);
  if (compiled) {
    node.pattern = std::move(compiled).value();
  } else {
    node.patternProblem = compiled.error().message;
  }
}

std::string quotedList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", \"" : "\"") + list[i] + "\"";
  return out + "]";
}

std::string_view caseName(Kind kind) {
  switch (kind) {
    case Kind::eq: return "eq";
    case Kind::contains: return "contains";
    case Kind::icontains: return "icontains";
    case Kind::regex: return "regex";
    case Kind::urlcontains: return "urlcontains";
    case Kind::inArray: return "inArray";
    case Kind::oneOf: return "oneOf";
    case Kind::parent: return "parent";
    case Kind::child: return "child";
    case Kind::descendant: return "descendant";
    case Kind::sibling: return "sibling";
    case Kind::andAll: return "and";
    case Kind::orAny: return "or";
    case Kind::negate: return "not";
    case Kind::exists: return "exists";
    case Kind::i18nTemplate: return "i18nTemplate";
  }
  return "?";
}

bool isAttributeCase(Kind kind) {
  switch (kind) {
    case Kind::eq: case Kind::contains: case Kind::icontains: case Kind::regex: case Kind::urlcontains:
    case Kind::inArray: case Kind::oneOf: case Kind::exists: case Kind::i18nTemplate:
      return true;
    default:
      return false;
  }
}

int clampedDepth(int depth) {
  if (depth < 0 || depth > UiElementSelector::kMaxDescendantDepth) return UiElementSelector::kMaxDescendantDepth;
  return depth;
}

// The attribute's value from the map, fetched singly when the map lacks it.
std::optional<AXValue> lookup(AXUIWrapper& element, AttributeMap& attributes, const std::string& name) {
  if (auto it = attributes.find(name); it != attributes.end()) {
    if (it->second.isNull()) return std::nullopt;
    return it->second;
  }
  auto value = element.getAttribute(name);
  attributes[name] = value.value_or(AXValue{});
  return value;
}

std::optional<std::string> lookupText(AXUIWrapper& element, AttributeMap& attributes, const std::string& name) {
  auto value = lookup(element, attributes, name);
  if (!value) return std::nullopt;
  const auto* text = value->get<std::string>();
  return text ? std::optional(*text) : std::nullopt;
}

// Children as the child and descendant tests see them: in test mode a
// standard window group stands for its own children.
std::vector<std::shared_ptr<AXUIWrapper>> visibleChildren(AXUIWrapper& element) {
  auto children = element.children().value_or(AXUIWrapper::Children{});
  if (!element.toolkit().options().testMode) return children;
  std::vector<std::shared_ptr<AXUIWrapper>> expanded;
  for (auto& child : children) {
    if (isStandardWindowGroup(*child)) {
      auto inner = child->children().value_or(AXUIWrapper::Children{});
      expanded.insert(expanded.end(), inner.begin(), inner.end());
    } else {
      expanded.push_back(child);
    }
  }
  return expanded;
}

void logPatternProblem(const UiElementSelector::Node& node, AXUIWrapper& element) {
  if (node.problemLogged.exchange(true)) return;
  PlenumLogger logger(element.toolkit().services().log, std::string(kPlenumSubsystem), "UiElementSelector");
  logger.warn("Selector " + std::string(caseName(node.kind)) + " on " + node.attribute +
              " has an unusable pattern and matches nothing: " + node.patternProblem);
}

}  // namespace

// --- Construction.

UiElementSelector UiElementSelector::eq(std::string a, std::string t) { return UiElementSelector(makeNode(Kind::eq, std::move(a), std::move(t))); }
UiElementSelector UiElementSelector::contains(std::string a, std::string t) { return UiElementSelector(makeNode(Kind::contains, std::move(a), std::move(t))); }
UiElementSelector UiElementSelector::icontains(std::string a, std::string t) { return UiElementSelector(makeNode(Kind::icontains, std::move(a), std::move(t))); }
UiElementSelector UiElementSelector::urlcontains(std::string a, std::string t) { return UiElementSelector(makeNode(Kind::urlcontains, std::move(a), std::move(t))); }
UiElementSelector UiElementSelector::inArray(std::string a, std::string t) { return UiElementSelector(makeNode(Kind::inArray, std::move(a), std::move(t))); }
UiElementSelector UiElementSelector::exists(std::string a) { return UiElementSelector(makeNode(Kind::exists, std::move(a))); }

UiElementSelector UiElementSelector::regex(std::string attribute, std::string pattern) {
  auto node = makeNode(Kind::regex, std::move(attribute), pattern);
  compilePattern(*node, std::move(pattern));
  return UiElementSelector(node);
}

UiElementSelector UiElementSelector::i18nTemplate(std::string attribute, std::string templateText) {
  auto node = makeNode(Kind::i18nTemplate, std::move(attribute), templateText);
  compilePattern(*node, templatePattern(templateText));
  return UiElementSelector(node);
}

UiElementSelector UiElementSelector::oneOf(std::string attribute, std::vector<std::string> texts) {
  auto node = makeNode(Kind::oneOf, std::move(attribute));
  node->values = std::move(texts);
  return UiElementSelector(node);
}

namespace {
UiElementSelector::Node* nodeWithMembers(NodePtr& node, std::vector<UiElementSelector> members) {
  node->members = std::move(members);
  return node.get();
}
}  // namespace

UiElementSelector UiElementSelector::parent(UiElementSelector s) { auto n = makeNode(Kind::parent); nodeWithMembers(n, {std::move(s)}); return UiElementSelector(n); }
UiElementSelector UiElementSelector::child(UiElementSelector s) { auto n = makeNode(Kind::child); nodeWithMembers(n, {std::move(s)}); return UiElementSelector(n); }
UiElementSelector UiElementSelector::sibling(UiElementSelector s) { auto n = makeNode(Kind::sibling); nodeWithMembers(n, {std::move(s)}); return UiElementSelector(n); }
UiElementSelector UiElementSelector::negate(UiElementSelector s) { auto n = makeNode(Kind::negate); nodeWithMembers(n, {std::move(s)}); return UiElementSelector(n); }
UiElementSelector UiElementSelector::all(std::vector<UiElementSelector> m) { auto n = makeNode(Kind::andAll); nodeWithMembers(n, std::move(m)); return UiElementSelector(n); }
UiElementSelector UiElementSelector::any(std::vector<UiElementSelector> m) { auto n = makeNode(Kind::orAny); nodeWithMembers(n, std::move(m)); return UiElementSelector(n); }

UiElementSelector UiElementSelector::descendant(int depth, UiElementSelector s) {
  auto n = makeNode(Kind::descendant);
  n->depth = depth;
  nodeWithMembers(n, {std::move(s)});
  return UiElementSelector(n);
}

UiElementSelector UiElementSelector::translate(std::string attribute, const std::vector<std::string>& translations,
                                               MatchType matchType) {
  std::vector<UiElementSelector> tests;
  for (const auto& text : translations) {
    switch (matchType) {
      case MatchType::contains: tests.push_back(contains(attribute, text)); break;
      case MatchType::equals: tests.push_back(eq(attribute, text)); break;
      case MatchType::regex: tests.push_back(regex(attribute, text)); break;
    }
  }
  return any(std::move(tests));
}

UiElementSelector UiElementSelector::translateAggregate(std::string attribute, std::vector<std::string> translations) {
  return oneOf(std::move(attribute), std::move(translations));
}

// --- Accessors, equality, hashing.

Kind UiElementSelector::kind() const { return node_->kind; }
const std::string& UiElementSelector::attribute() const { return node_->attribute; }
const std::string& UiElementSelector::text() const { return node_->text; }
const std::vector<std::string>& UiElementSelector::values() const { return node_->values; }
int UiElementSelector::depth() const { return node_->depth; }
const std::vector<UiElementSelector>& UiElementSelector::members() const { return node_->members; }

bool operator==(const UiElementSelector& a, const UiElementSelector& b) {
  if (a.node_ == b.node_) return true;
  const auto& x = *a.node_;
  const auto& y = *b.node_;
  return x.kind == y.kind && x.attribute == y.attribute && x.text == y.text && x.values == y.values &&
         x.depth == y.depth && x.members == y.members;
}

std::size_t UiElementSelector::hash() const {
  std::size_t h = static_cast<std::size_t>(node_->kind);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  std::hash<std::string> text;
  mix(text(node_->attribute));
  mix(text(node_->text));
  mix(node_->values.size());
  for (const auto& v : node_->values) mix(text(v));
  mix(static_cast<std::size_t>(node_->depth));
  mix(node_->members.size());
  for (const auto& m : node_->members) mix(m.hash());
  return h;
}

// --- Array form.

std::optional<UiElementSelector> UiElementSelector::parse(const PlainValue& array, std::string* problem) {
  auto fail = [problem](std::string why) -> std::optional<UiElementSelector> {
    if (problem && problem->empty()) *problem = std::move(why);
    return std::nullopt;
  };
  const auto* items = array.array();
  if (!items || items->empty() || !(*items)[0].text()) return fail("a selector must be an array starting with its operator");
  const std::string& op = *(*items)[0].text();
  auto textAt = [&](std::size_t i) -> const std::string* { return i < items->size() ? (*items)[i].text() : nullptr; };
  auto attributeTest = [&](UiElementSelector (*make)(std::string, std::string)) -> std::optional<UiElementSelector> {
    const std::string* attribute = textAt(1);
    const std::string* operand = textAt(2);
    if (!attribute || !operand) return fail("\"" + op + "\" needs an attribute and a text");
    return make(*attribute, *operand);
  };
  auto operand = [&](std::size_t i) -> std::optional<UiElementSelector> {
    if (i >= items->size()) return fail("\"" + op + "\" needs a selector");
    return parse((*items)[i], problem);
  };

  if (op == "eq") return attributeTest(&UiElementSelector::eq);
  if (op == "contains") return attributeTest(&UiElementSelector::contains);
  if (op == "icontains") return attributeTest(&UiElementSelector::icontains);
  if (op == "inArray") return attributeTest(&UiElementSelector::inArray);
  if (op == "i18n") return attributeTest(&UiElementSelector::i18nTemplate);
  if (op == "exists") {
    const std::string* attribute = textAt(1);
    if (!attribute) return fail("\"exists\" needs an attribute");
    return exists(*attribute);
  }
  if (op == "oneOf") {
    const std::string* attribute = textAt(1);
    if (!attribute) return fail("\"oneOf\" needs an attribute");
    std::vector<std::string> texts;
    if (items->size() > 2) {
      if (const auto* list = (*items)[2].array()) {
        for (const auto& item : *list) {
          if (item.text()) texts.push_back(*item.text());
        }
      }
    }
    return oneOf(*attribute, std::move(texts));
  }
  if (op == "parent" || op == "child" || op == "sibling" || op == "not") {
    auto inner = operand(1);
    if (!inner) return std::nullopt;
    if (op == "parent") return parent(std::move(*inner));
    if (op == "child") return child(std::move(*inner));
    if (op == "sibling") return sibling(std::move(*inner));
    return negate(std::move(*inner));
  }
  if (op == "descendant") {
    auto inner = operand(1);
    if (!inner) return std::nullopt;
    const double* depth = items->size() > 2 ? (*items)[2].number() : nullptr;
    if (!depth || !std::isfinite(*depth) || *depth != std::trunc(*depth) || std::fabs(*depth) > 1e6) {
      return fail("\"descendant\" needs an integer depth");
    }
    return descendant(static_cast<int>(*depth), std::move(*inner));
  }
  if (op == "and" || op == "or") {
    std::vector<UiElementSelector> members;
    for (std::size_t i = 1; i < items->size(); ++i) {
      auto member = parse((*items)[i], problem);
      if (!member) return std::nullopt;
      members.push_back(std::move(*member));
    }
    return op == "and" ? all(std::move(members)) : any(std::move(members));
  }
  return fail("unknown selector operator \"" + op + "\"");
}

// --- Rewriting.

UiElementSelector UiElementSelector::normalized() const {
  const Node& n = *node_;
  switch (n.kind) {
    case Kind::parent: return parent(n.members[0].normalized());
    case Kind::child: return child(n.members[0].normalized());
    case Kind::sibling: return sibling(n.members[0].normalized());
    case Kind::negate: return negate(n.members[0].normalized());
    case Kind::descendant: return descendant(n.depth, n.members[0].normalized());
    case Kind::andAll:
    case Kind::orAny: break;
    default: return *this;
  }
  bool isAnd = n.kind == Kind::andAll;
  std::vector<UiElementSelector> flat;
  for (const auto& member : n.members) {
    UiElementSelector rewritten = member.normalized();
    if (rewritten.kind() == n.kind) {
      flat.insert(flat.end(), rewritten.members().begin(), rewritten.members().end());
    } else {
      flat.push_back(std::move(rewritten));
    }
  }
  struct EqualityGroup {
    std::size_t index = 0;
    std::vector<UiElementSelector> selectors;
    std::vector<std::vector<std::string>> valueSets;
  };
  std::vector<std::optional<UiElementSelector>> out;
  std::map<std::string, EqualityGroup> groups;
  for (auto& member : flat) {
    bool equality = member.kind() == Kind::eq || member.kind() == Kind::oneOf;
    if (!equality) {
      out.emplace_back(std::move(member));
      continue;
    }
    std::vector<std::string> texts = member.kind() == Kind::eq ? std::vector<std::string>{member.text()} : member.values();
    auto [it, opened] = groups.try_emplace(member.attribute());
    if (opened) {
      it->second.index = out.size();
      out.emplace_back(std::nullopt);
    }
    it->second.selectors.push_back(member);
    it->second.valueSets.push_back(std::move(texts));
  }
  for (auto& [attribute, group] : groups) {
    if (group.selectors.size() == 1) {
      out[group.index] = group.selectors[0];
      continue;
    }
    std::vector<std::string> merged;
    auto add = [&merged](const std::string& text) {
      if (std::find(merged.begin(), merged.end(), text) == merged.end()) merged.push_back(text);
    };
    if (!isAnd) {
      for (const auto& set : group.valueSets) {
        for (const auto& text : set) add(text);
      }
    } else {
      for (const auto& text : group.valueSets[0]) {
        bool everywhere = std::all_of(group.valueSets.begin() + 1, group.valueSets.end(), [&](const auto& set) {
          return std::find(set.begin(), set.end(), text) != set.end();
        });
        if (everywhere) add(text);
      }
    }
    out[group.index] = oneOf(attribute, std::move(merged));
  }
  std::vector<UiElementSelector> result;
  for (auto& member : out) result.push_back(std::move(*member));
  if (result.size() == 1) return result[0];
  return isAnd ? all(std::move(result)) : any(std::move(result));
}

std::set<std::string> UiElementSelector::referencedAttributes() const {
  std::set<std::string> names;
  if (isAttributeCase(node_->kind)) {
    names.insert(node_->attribute);
  } else if (node_->kind == Kind::andAll || node_->kind == Kind::orAny || node_->kind == Kind::negate) {
    for (const auto& member : node_->members) {
      auto inner = member.referencedAttributes();
      names.insert(inner.begin(), inner.end());
    }
  }
  return names;
}

std::string UiElementSelector::debugText() const {
  const Node& n = *node_;
  std::string name(caseName(n.kind));
  switch (n.kind) {
    case Kind::oneOf: return "oneOf(" + n.attribute + ", " + quotedList(n.values) + ")";
    case Kind::parent: case Kind::child: case Kind::sibling: case Kind::negate:
      return name + "(" + n.members[0].debugText() + ")";
    case Kind::descendant: return "descendant(" + n.members[0].debugText() + ", " + std::to_string(n.depth) + ")";
    case Kind::andAll: case Kind::orAny: {
      std::string text = name + "([";
      for (std::size_t i = 0; i < n.members.size(); ++i) text += (i ? ", " : "") + n.members[i].debugText();
      return text + "])";
    }
    case Kind::exists: return "exists(" + n.attribute + ")";
    default: return name + "(" + n.attribute + ", \"" + n.text + "\")";
  }
}

// --- Evaluation.

bool UiElementSelector::matches(AXUIWrapper& element) const {
  AttributeMap attributes;
  return evaluate(element, attributes);
}

bool UiElementSelector::evaluate(AXUIWrapper& element, AttributeMap& attributes) const {
  std::vector<std::string> missing;
  for (const auto& name : referencedAttributes()) {
    if (!attributes.count(name)) missing.push_back(name);
  }
  if (!missing.empty()) {
    for (auto& [name, value] : element.getAttributes(missing)) attributes[name] = std::move(value);
  }
  std::string detail;
  bool result = evaluateTraced(element, attributes, detail);
  if (element.toolkit().selectorLogging()) {
    std::string line = std::string("[SELECTOR] ") + (result ? "[\u2713 MATCH] " : "[\u2717 NO MATCH] ") + debugText();
    if (!detail.empty()) line += " | " + detail;
    if (auto role = element.getAttribute("AXRole"); role && role->get<std::string>()) {
      line += " | element role: " + *role->get<std::string>();
    }
    element.toolkit().print(line);
  }
  return result;
}

namespace {

// Searches `children` and, while depth lasts, their descendants; each
// child is tested before its own subtree.
bool searchDescendants(const std::vector<std::shared_ptr<AXUIWrapper>>& children, const UiElementSelector& selector,
                       int depth, std::unordered_set<platform::AXElement>& visited) {
  if (depth <= 0) return false;
  for (const auto& child : children) {
    if (!visited.insert(child->element()).second) continue;
    if (selector.matches(*child)) return true;
    if (depth > 1 && searchDescendants(visibleChildren(*child), selector, depth - 1, visited)) return true;
  }
  return false;
}

}  // namespace

bool UiElementSelector::evaluateTraced(AXUIWrapper& element, AttributeMap& attributes, std::string& detail) const {
  const Node& n = *node_;
  switch (n.kind) {
    case Kind::eq: {
      auto text = lookupText(element, attributes, n.attribute);
      if (!text) {
        detail = "attr not found";
        return false;
      }
      detail = "attr=" + *text;
      return *text == n.text;
    }
    case Kind::contains:
    case Kind::icontains: {
      auto text = lookupText(element, attributes, n.attribute);
      if (!text) return false;
      detail = "attr=" + *text;
      if (n.kind == Kind::contains) return text->find(n.text) != std::string::npos;
      return base::text::toLower(*text).find(base::text::toLower(n.text)) != std::string::npos;
    }
    case Kind::regex:
    case Kind::i18nTemplate: {
      auto text = lookupText(element, attributes, n.attribute);
      if (!text) {
        if (n.kind == Kind::i18nTemplate) detail = "attr not found";
        return false;
      }
      detail = n.kind == Kind::regex ? "attr=" + *text : "value=" + *text + ", pattern=" + n.patternSource;
      if (!n.pattern) {
        logPatternProblem(n, element);
        return false;
      }
      return n.pattern->contains(*text);
    }
    case Kind::urlcontains: {
      auto value = lookup(element, attributes, n.attribute);
      const auto* url = value ? value->get<platform::AXURL>() : nullptr;
      if (!url) return false;
      detail = "url=" + url->address;
      return url->address.find(n.text) != std::string::npos;
    }
    case Kind::inArray: {
      auto value = lookup(element, attributes, n.attribute);
      const auto* list = value ? value->get<AXValue::List>() : nullptr;
      if (!list) return false;
      std::vector<std::string> texts;
      for (const auto& item : *list) {
        const auto* text = item.get<std::string>();
        if (!text) return false;
        texts.push_back(*text);
      }
      detail = "array=" + quotedList(texts);
      return std::find(texts.begin(), texts.end(), n.text) != texts.end();
    }
    case Kind::oneOf: {
      auto text = lookupText(element, attributes, n.attribute);
      if (!text) {
        detail = "attr not found";
        return false;
      }
      detail = "attr=" + *text + ", values=" + quotedList(n.values);
      return std::find(n.values.begin(), n.values.end(), *text) != n.values.end();
    }
    case Kind::parent: {
      auto parent = element.parent();
      if (!parent) {
        detail = "no parent";
        return false;
      }
      detail = "parent exists";
      return n.members[0].matches(*parent);
    }
    case Kind::child: {
      auto children = visibleChildren(element);
      detail = "children count: " + std::to_string(children.size());
      for (auto& child : children) {
        if (n.members[0].matches(*child)) return true;
      }
      return false;
    }
    case Kind::descendant: {
      int depth = clampedDepth(n.depth);
      if (depth == 0) {
        detail = "depth limit reached";
        return false;
      }
      std::unordered_set<platform::AXElement> visited{element.element()};
      auto children = visibleChildren(element);
      detail = "depth=" + std::to_string(n.depth) + ", children=" + std::to_string(children.size());
      return searchDescendants(children, n.members[0], depth, visited);
    }
    case Kind::sibling: {
      auto parent = element.parent();
      if (!parent) {
        detail = "no parent";
        return false;
      }
      detail = "parent exists";
      return child(n.members[0]).matches(*parent);
    }
    case Kind::andAll:
      detail = std::to_string(n.members.size()) + " conditions";
      for (const auto& member : n.members) {
        if (!member.evaluate(element, attributes)) return false;
      }
      return true;
    case Kind::orAny:
      detail = std::to_string(n.members.size()) + " alternatives";
      for (const auto& member : n.members) {
        if (member.evaluate(element, attributes)) return true;
      }
      return false;
    case Kind::negate:
      return !n.members[0].evaluate(element, attributes);
    case Kind::exists: {
      bool present = lookup(element, attributes, n.attribute).has_value();
      detail = present ? "attribute exists" : "attribute not found";
      return present;
    }
  }
  return false;
}

bool isStandardWindowGroup(AXUIWrapper& element) {
  return element.role() == "AXGroup" && element.roleDesc() == "standard window";
}

}  // namespace plenum
