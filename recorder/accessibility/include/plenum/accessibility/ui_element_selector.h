#pragma once
// UiElementSelector: the query language that says which accessibility
// element the recorder looks for ("a button whose title contains Send", "a
// group whose parent is a window titled Meeting", "any one of these
// localized texts"). A selector is evaluated against one element and answers
// true or false; the scraping service walks trees and keeps the matches.
//
// Selectors are immutable values with structural equality and hashing
// (usable as map keys). Evaluation never fails: a missing attribute, a value
// of another kind, a missing parent or an empty child list make a test
// false. A regular expression (ICU syntax, run with time and stack limits)
// that cannot be compiled matches nothing and is logged once. Descendant
// searches are bounded (at most kMaxDescendantDepth levels) and enter no
// element twice.
//
// Each evaluation first fetches the attributes the selector tests on the
// element itself in one batch call (only those the element's wrapper has not
// kept in the current traversal scope); related elements (parent, children,
// siblings) start with an empty attribute map. Thread-safe.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax_value.h"
#include "plenum/accessibility/plain_value.h"

namespace plenum {

class AXUIWrapper;

// Attribute values fetched during one evaluation; a null value means fetched
// and absent.
using AttributeMap = std::map<std::string, platform::AXValue, std::less<>>;

class UiElementSelector {
 public:
  // In this order (the order fixes the case numbers that hashing uses).
  enum class Kind {
    eq, contains, icontains, regex, urlcontains, inArray, oneOf, parent, child,
    descendant, sibling, andAll, orAny, negate, exists, i18nTemplate
  };
  enum class MatchType { contains, equals, regex };

  static constexpr int kMaxDescendantDepth = 100;

  static UiElementSelector eq(std::string attribute, std::string text);
  static UiElementSelector contains(std::string attribute, std::string text);
  static UiElementSelector icontains(std::string attribute, std::string text);
  static UiElementSelector regex(std::string attribute, std::string pattern);
  static UiElementSelector urlcontains(std::string attribute, std::string text);
  static UiElementSelector inArray(std::string attribute, std::string text);
  static UiElementSelector oneOf(std::string attribute, std::vector<std::string> texts);
  static UiElementSelector parent(UiElementSelector selector);
  static UiElementSelector child(UiElementSelector selector);
  static UiElementSelector descendant(int depth, UiElementSelector selector);
  static UiElementSelector sibling(UiElementSelector selector);
  static UiElementSelector all(std::vector<UiElementSelector> members);  // and
  static UiElementSelector any(std::vector<UiElementSelector> members);  // or
  static UiElementSelector negate(UiElementSelector selector);           // not
  static UiElementSelector exists(std::string attribute);
  static UiElementSelector i18nTemplate(std::string attribute, std::string templateText);

  // One test per translation on the attribute (contains, eq or regex), or-ed;
  // an empty list never matches.
  static UiElementSelector translate(std::string attribute, const std::vector<std::string>& translations,
                                     MatchType matchType);
  // oneOf the whole list.
  static UiElementSelector translateAggregate(std::string attribute, std::vector<std::string> translations);

  // The array form scripts send: ["eq", attribute, text], ["descendant",
  // [selector], depth], ["and", [..], [..]], ... An operator the array form
  // does not have ("regex" and "urlcontains" are built in code only), or an
  // array of the wrong shape, gives nullopt and says why in `problem`: the
  // caller must then match nothing.
  static std::optional<UiElementSelector> parse(const PlainValue& array, std::string* problem = nullptr);

  Kind kind() const;
  const std::string& attribute() const;
  // The text operand (eq, contains, icontains, regex, urlcontains, inArray,
  // i18nTemplate).
  const std::string& text() const;
  const std::vector<std::string>& values() const;           // oneOf
  int depth() const;                                        // descendant
  const std::vector<UiElementSelector>& members() const;    // and, or; the operand of the others

  bool matches(AXUIWrapper& element) const;
  bool evaluate(AXUIWrapper& element, AttributeMap& attributes) const;

  // The rewriting a search applies once: nested and/or flattened, equality
  // tests on one attribute merged into oneOf (union in or, intersection in
  // and), single-member and/or unwrapped.
  UiElementSelector normalized() const;
  // The attributes tested on the element itself.
  std::set<std::string> referencedAttributes() const;
  std::string debugText() const;

  friend bool operator==(const UiElementSelector& a, const UiElementSelector& b);
  std::size_t hash() const;

  struct Node;

 private:
  explicit UiElementSelector(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  bool evaluateTraced(AXUIWrapper& element, AttributeMap& attributes, std::string& detail) const;
  std::shared_ptr<const Node> node_;
};

// An element whose AXRole is AXGroup and AXRoleDescription "standard window".
bool isStandardWindowGroup(AXUIWrapper& element);

}  // namespace plenum

template <>
struct std::hash<plenum::UiElementSelector> {
  std::size_t operator()(const plenum::UiElementSelector& s) const noexcept { return s.hash(); }
};
