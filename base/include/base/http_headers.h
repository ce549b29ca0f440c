#pragma once
// HttpHeaders: an ordered list of HTTP header fields. Names keep the case
// they were given; lookups ignore case. A name may repeat (for example
// several "Set-Cookie" or "Link" fields). A regular value type.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

class HttpHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

  // Appends a field, keeping any earlier field of the same name.
  void add(std::string name, std::string value);
  // Replaces every field of that name by one field (at the place of the first).
  void set(std::string name, std::string value);
  // Removes every field of that name; returns how many were removed.
  std::size_t remove(std::string_view name);

  // The value of the first field of that name.
  std::optional<std::string> get(std::string_view name) const;
  // The values of every field of that name, in order.
  std::vector<std::string> getAll(std::string_view name) const;
  bool contains(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }

  bool operator==(const HttpHeaders&) const = default;

  // ASCII case-insensitive comparison of header names.
  static bool namesEqual(std::string_view a, std::string_view b);

 private:
  std::vector<Field> fields_;
};

}  // namespace base
