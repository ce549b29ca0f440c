#pragma once
// AXValue: the value of an accessibility attribute. Geometry is in screen
// points (origin at the top left of the main screen); text ranges count
// user-perceived characters (grapheme clusters), whatever the backend counts.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ax_element.h"

namespace platform {

struct AXPoint {
  double x = 0;
  double y = 0;
  bool operator==(const AXPoint&) const = default;
};

struct AXSize {
  double width = 0;
  double height = 0;
  bool operator==(const AXSize&) const = default;
};

struct AXRect {
  AXPoint origin;
  AXSize size;
  bool operator==(const AXRect&) const = default;
};

struct AXRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AXRange&) const = default;
};

// One item of "AXCustomContent".
struct AXCustomContent {
  std::string label;
  std::string value;
  bool operator==(const AXCustomContent&) const = default;
};

// An address ("AXURL", "AXDocument" where it is one).
struct AXURL {
  std::string address;
  bool operator==(const AXURL&) const = default;
};

struct AXValue {
  using List = std::vector<AXValue>;
  // std::monostate is an explicit null (an item of a list without a value).
  using Variant = std::variant<std::monostate, std::string, std::int64_t, double, bool, AXPoint,
                               AXSize, AXRect, AXRange, AXElement, List, AXCustomContent, AXURL>;

  AXValue() = default;
  AXValue(std::string text) : value(std::move(text)) {}  // NOLINT: implicit by design
  AXValue(const char* text) : value(std::string(text)) {}  // NOLINT
  AXValue(std::int64_t number) : value(number) {}  // NOLINT
  AXValue(int number) : value(std::int64_t{number}) {}  // NOLINT
  AXValue(double number) : value(number) {}  // NOLINT
  AXValue(bool flag) : value(flag) {}  // NOLINT
  AXValue(AXPoint point) : value(point) {}  // NOLINT
  AXValue(AXSize size) : value(size) {}  // NOLINT
  AXValue(AXRect rect) : value(rect) {}  // NOLINT
  AXValue(AXRange range) : value(range) {}  // NOLINT
  AXValue(AXElement element) : value(std::move(element)) {}  // NOLINT
  AXValue(List list) : value(std::move(list)) {}  // NOLINT
  AXValue(AXCustomContent content) : value(std::move(content)) {}  // NOLINT
  AXValue(AXURL url) : value(std::move(url)) {}  // NOLINT

  Variant value;

  bool isNull() const { return std::holds_alternative<std::monostate>(value); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  // The alternative, or nullptr when the value holds another kind.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  // A number of either kind as a double.
  std::optional<double> number() const;
  // The elements of a list of elements; empty when the value is no list or
  // one of its items is no element.
  std::vector<AXElement> elements() const;

  bool operator==(const AXValue&) const = default;
};

}  // namespace platform
