#pragma once
// PlainValue: a value as scripts hand it over (a JSON-like text, number,
// Bool, array or nothing), for the array form of selectors.

#include <string>
#include <variant>
#include <vector>

namespace plenum {

struct PlainValue {
  using Array = std::vector<PlainValue>;
  std::variant<std::monostate, std::string, double, bool, Array> value;

  PlainValue() = default;
  PlainValue(std::string text) : value(std::move(text)) {}  // NOLINT: implicit by design
  PlainValue(const char* text) : value(std::string(text)) {}  // NOLINT
  PlainValue(double number) : value(number) {}  // NOLINT
  PlainValue(int number) : value(static_cast<double>(number)) {}  // NOLINT
  PlainValue(bool flag) : value(flag) {}  // NOLINT
  PlainValue(Array array) : value(std::move(array)) {}  // NOLINT

  const std::string* text() const { return std::get_if<std::string>(&value); }
  const double* number() const { return std::get_if<double>(&value); }
  const Array* array() const { return std::get_if<Array>(&value); }
  bool operator==(const PlainValue&) const = default;
};

}  // namespace plenum
