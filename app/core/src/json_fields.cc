#include "json_fields.h"

#include "base/json.h"

namespace quill::fields {

namespace {

base::Failure<base::Error> wrong(std::string_view key, std::string_view what) {
  return base::failure("json.decode", "\"" + std::string(key) + "\" " + std::string(what));
}

// The member, or nullptr when it is missing or null.
const nlohmann::json* present(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = base::json::getMember(object, key);
  return member && !member->is_null() ? member : nullptr;
}

}  // namespace

base::Result<std::string> requiredString(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = present(object, key);
  if (!member || !member->is_string()) return wrong(key, "is missing or not a string");
  return member->get<std::string>();
}

base::Result<double> requiredNumber(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = present(object, key);
  if (!member || !member->is_number()) return wrong(key, "is missing or not a number");
  return member->get<double>();
}

base::Result<std::optional<std::string>> optionalString(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = present(object, key);
  if (!member) return std::optional<std::string>();
  if (!member->is_string()) return wrong(key, "is not a string");
  return std::optional<std::string>(member->get<std::string>());
}

base::Result<std::optional<std::vector<std::string>>> optionalStrings(const nlohmann::json& object,
                                                                      std::string_view key) {
  const nlohmann::json* member = present(object, key);
  if (!member) return std::optional<std::vector<std::string>>();
  if (!member->is_array()) return wrong(key, "is not a list");
  std::vector<std::string> strings;
  for (const auto& element : *member) {
    if (!element.is_string()) return wrong(key, "holds something other than text");
    strings.push_back(element.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(strings));
}

}  // namespace quill::fields
