#include "plenum/teams/teams_texts.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace plenum {

namespace teams_texts_data {
std::string_view json();  // made at build time from data/teams_texts.json
}

namespace {

std::string_view primaryLanguage(std::string_view tag) { return tag.substr(0, tag.find('-')); }

bool sameText(std::string_view a, std::string_view b) { return base::text::asciiLower(a) == base::text::asciiLower(b); }

}  // namespace

const TeamsTexts& TeamsTexts::shared() {
  static const TeamsTexts table = parse(teams_texts_data::json());
  return table;
}

TeamsTexts TeamsTexts::parse(std::string_view json) {
  TeamsTexts table;
  try {
    const auto document = nlohmann::json::parse(json);
    for (const auto& key : document.at("keys")) table.keys_.push_back(key.get<std::string>());
    for (const auto& entry : document.at("languages")) {
      Language language;
      language.tag = entry.at("tag").get<std::string>();
      language.partial = entry.value("partial", false);
      for (const auto& pair : entry.at("texts")) {
        if (!pair.is_array() || pair.size() != 2) throw std::runtime_error("a text of " + language.tag + " is no pair");
        language.texts.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
      table.languages_.push_back(std::move(language));
    }
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(std::string("The Teams texts are unreadable: ") + error.what());
  }
  return table;
}

const TeamsTexts::Language* TeamsTexts::find(std::string_view tag) const {
  for (const auto& language : languages_) {
    if (sameText(language.tag, tag)) return &language;
  }
  return nullptr;
}

const TeamsTexts::Language* TeamsTexts::match(std::string_view tag) const {
  if (tag.empty() || sameText(tag, "en")) return nullptr;
  if (sameText(tag, "en-ca")) return find("en-gb");
  if (const auto* exact = find(tag)) return exact;
  const auto primary = primaryLanguage(tag);
  for (const auto& language : languages_) {
    if (sameText(primaryLanguage(language.tag), primary)) return &language;
  }
  return nullptr;
}

std::optional<std::string_view> TeamsTexts::text(const Language& language, std::string_view key) {
  for (const auto& [k, text] : language.texts) {
    if (k == key) return text;
  }
  return std::nullopt;
}

std::vector<std::string> TeamsTexts::problems() const {
  std::vector<std::string> found;
  std::set<std::string> keys;
  for (const auto& key : keys_) {
    if (!keys.insert(key).second) found.push_back("key " + key + " is listed twice");
  }
  std::set<std::string> tags;
  for (const auto& language : languages_) {
    const auto& tag = language.tag;
    if (tag != base::text::asciiLower(tag)) found.push_back(tag + " is not in lower case");
    if (!tags.insert(tag).second) found.push_back(tag + " has two tables");
    std::ptrdiff_t previous = -1;
    std::set<std::string> seen;
    for (const auto& [key, text] : language.texts) {
      const auto at = std::find(keys_.begin(), keys_.end(), key);
      if (at == keys_.end()) {
        found.push_back(tag + " has the unknown key " + key);
        continue;
      }
      if (!seen.insert(key).second) found.push_back(tag + " has " + key + " twice");
      if (at - keys_.begin() < previous) found.push_back(tag + " has " + key + " out of order");
      previous = at - keys_.begin();
      if (text.empty()) found.push_back(tag + " has an empty text for " + key);
      if (!base::text::isValidUtf8(text)) found.push_back(tag + " has a text for " + key + " that is not UTF-8");
    }
    if (!language.partial && seen.size() != keys.size()) {
      for (const auto& key : keys_) {
        if (!seen.count(key)) found.push_back(tag + " lacks " + key);
      }
    }
  }
  return found;
}

}  // namespace plenum
