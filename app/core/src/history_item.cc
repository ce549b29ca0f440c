#include "quill/core/history_item.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace quill {

namespace {

using Json = nlohmann::json;

double secondsSinceReferenceDate(base::SystemTime time) {
  const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
  return sinceEpoch - static_cast<double>(kReferenceDateOffset);
}

// The time point, or nullopt when it lies beyond what a SystemTime holds
// (about the years 1678 to 2262).
std::optional<base::SystemTime> fromReferenceDate(double seconds) {
  const double sinceEpoch = seconds + static_cast<double>(kReferenceDateOffset);
  const double limit = std::chrono::duration<double>(base::SystemTime::duration::max()).count();
  if (!(std::abs(sinceEpoch) < limit)) return std::nullopt;
  return base::SystemTime(std::chrono::duration_cast<base::SystemTime::duration>(
      std::chrono::duration<double>(sinceEpoch)));
}

std::string_view kindName(HistoryItem::Kind kind) {
  return kind == HistoryItem::Kind::meeting ? "meeting" : "dictation";
}

Json encodeItem(const HistoryItem& item) {
  Json json{{"id", item.id.toString()},
            {"text", item.text},
            {"mode", item.mode},
            {"createdAt", secondsSinceReferenceDate(item.createdAt)},
            {"kind", kindName(item.kind)}};
  if (item.postId) json["postId"] = *item.postId;
  if (item.durationSeconds) json["durationSeconds"] = *item.durationSeconds;
  if (item.summary) json["summary"] = *item.summary;
  return json;
}

struct DecodeError {
  std::string message;
};

// A present, non-null value of the key; nullptr when absent or null.
const Json* optionalField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& requiredField(const Json& object, const char* key) {
  const Json* value = optionalField(object, key);
  if (!value) throw DecodeError{std::string("missing \"") + key + "\""};
  return *value;
}

std::string stringField(const Json& value, const char* key) {
  if (!value.is_string()) throw DecodeError{std::string("\"") + key + "\" is not a string"};
  return value.get<std::string>();
}

HistoryItem decodeItem(const Json& json) {
  if (!json.is_object()) throw DecodeError{"an entry is not an object"};
  HistoryItem item;
  auto id = base::Uuid::parse(stringField(requiredField(json, "id"), "id"));
  if (!id) throw DecodeError{"\"id\" is not a UUID"};
  item.id = *id;
  item.text = stringField(requiredField(json, "text"), "text");
  item.mode = stringField(requiredField(json, "mode"), "mode");
  const Json& createdAt = requiredField(json, "createdAt");
  if (!createdAt.is_number()) throw DecodeError{"\"createdAt\" is not a number"};
  const auto created = fromReferenceDate(createdAt.get<double>());
  if (!created) throw DecodeError{"\"createdAt\" is out of range"};
  item.createdAt = *created;
  if (const Json* kind = optionalField(json, "kind")) {
    const std::string name = stringField(*kind, "kind");
    if (name == "dictation") {
      item.kind = HistoryItem::Kind::dictation;
    } else if (name == "meeting") {
      item.kind = HistoryItem::Kind::meeting;
    } else {
      throw DecodeError{"unknown \"kind\" " + name};
    }
  }
  if (const Json* postId = optionalField(json, "postId")) item.postId = stringField(*postId, "postId");
  if (const Json* duration = optionalField(json, "durationSeconds")) {
    if (!duration->is_number_integer()) throw DecodeError{"\"durationSeconds\" is not an integer"};
    // Above the signed range the parser keeps it unsigned; it would wrap negative.
    if (duration->is_number_unsigned() &&
        duration->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw DecodeError{"\"durationSeconds\" is out of range"};
    }
    item.durationSeconds = duration->get<std::int64_t>();
  }
  if (const Json* summary = optionalField(json, "summary")) {
    if (!summary->is_array()) throw DecodeError{"\"summary\" is not a list"};
    std::vector<std::string> points;
    for (const Json& point : *summary) points.push_back(stringField(point, "summary"));
    item.summary = std::move(points);
  }
  return item;
}

}  // namespace

std::optional<std::string> HistoryItem::formattedDuration() const {
  if (!durationSeconds) return std::nullopt;
  const std::int64_t d = *durationSeconds;
  char text[48];
  if (d >= 3600) {
    std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(d / 3600),
                  static_cast<long long>((d % 3600) / 60));
  } else if (d % 3600 < 60) {
    std::snprintf(text, sizeof text, "%llds", static_cast<long long>(d % 60));
  } else {
    std::snprintf(text, sizeof text, "%lldm %02llds", static_cast<long long>((d % 3600) / 60),
                  static_cast<long long>(d % 60));
  }
  return std::string(text);
}

std::optional<std::string> encodeHistory(const std::vector<HistoryItem>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(encodeItem(item));
  try {
    return array.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

base::Result<std::vector<HistoryItem>> decodeHistory(std::string_view text) {
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return base::failure("history.unreadable", "the history is not valid JSON");
  if (!json.is_array()) return base::failure("history.unreadable", "the history is not a list");
  std::vector<HistoryItem> items;
  try {
    for (const Json& entry : json) items.push_back(decodeItem(entry));
  } catch (const DecodeError& error) {
    return base::failure("history.unreadable", error.message);
  }
  return items;
}

}  // namespace quill
