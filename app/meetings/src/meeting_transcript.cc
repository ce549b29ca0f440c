#include "quill/meetings/meeting_transcript.h"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "quill/account/analytics_service.h"

namespace quill {

namespace {

using Json = nlohmann::json;

// Seconds as whole seconds, truncated toward zero; below 1 is 0. Nothing
// when the value is not finite or does not fit (the caller's fallback).
std::optional<std::int64_t> wholeSeconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  const double truncated = std::trunc(seconds);
  // 2^63 is the first double above the int64 range.
  if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(truncated);
  return whole < 1 ? 0 : whole;
}

// A word's time under `key`: a number, or an object with a number "relative".
std::optional<std::int64_t> timestamp(const Json& word, std::string_view key) {
  const Json* member = base::json::getMember(word, key);
  if (!member) return std::nullopt;
  if (member->is_object()) member = base::json::getMember(*member, "relative");
  if (!member || !member->is_number()) return std::nullopt;
  return wholeSeconds(member->get<double>());
}

// "id" as text, or the decimal text of a numeric "id".
std::optional<std::string> participantId(const Json& participant) {
  const Json* id = base::json::getMember(participant, "id");
  if (!id) return std::nullopt;
  if (id->is_string()) return id->get<std::string>();
  if (id->is_number_unsigned()) return std::to_string(id->get<std::uint64_t>());
  if (id->is_number_integer()) return std::to_string(id->get<std::int64_t>());
  if (id->is_number_float()) return id->dump();
  return std::nullopt;
}

std::optional<Json> parseObject(std::string_view data) {
  auto parsed = base::json::parseObjectBounded(data);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed.value());
}

}  // namespace

std::optional<MeetingUtterance> MeetingUtterance::fromJson(const nlohmann::json& json) {
  auto text = base::json::getString(json, "text");
  auto speaker = base::json::getInt(json, "speaker");
  auto start = base::json::getInt(json, "start");
  auto end = base::json::getInt(json, "end");
  if (!text || !speaker || !start || !end) return std::nullopt;
  return MeetingUtterance{std::move(*text), *speaker, *start, *end};
}

nlohmann::json MeetingUtterance::toJson() const {
  return Json{{"text", text}, {"speaker", speaker}, {"start", start}, {"end", end}};
}

bool MeetingTranscript::isPlaceholderName(std::string_view name) {
  const std::string_view trimmed = base::text::trim(name);
  if (trimmed.empty()) return true;
  for (std::string_view placeholder : {"Host", "Guest", "Unknown", "Unknown Participant"}) {
    if (name == placeholder) return true;
  }
  return base::text::containsIgnoringCase(name, " others");
}

std::int64_t MeetingTranscript::speakerIndex(const nlohmann::json* participant) {
  std::string name(kUnknownSpeaker);
  if (participant && participant->is_object()) {
    const auto id = participantId(*participant);
    const auto given = base::json::getString(*participant, "name");
    if (auto known = id ? participantNames.find(*id) : participantNames.end(); known != participantNames.end()) {
      name = known->second;
    } else if (given && !isPlaceholderName(*given)) {
      name = *given;
      if (id) participantNames[*id] = *given;
    }
  }
  for (std::size_t i = 0; i < speakers.size(); ++i) {
    if (speakers[i] == name) return static_cast<std::int64_t>(i);
  }
  speakers.push_back(std::move(name));
  return static_cast<std::int64_t>(speakers.size() - 1);
}

void MeetingTranscript::applyTranscriptData(std::string_view data, base::SystemTime now) {
  const auto root = parseObject(data);
  if (!root) return;
  const Json* payload = base::json::getObject(*root, "data");
  if (!payload) payload = &*root;

  std::vector<const Json*> words;
  if (const Json* list = base::json::getArray(*payload, "words")) {
    for (const Json& word : *list) {
      if (!word.is_object()) {
        words.clear();
        break;
      }
      words.push_back(&word);
    }
  }
  std::string joined;
  for (const Json* word : words) {
    auto text = base::json::getString(*word, "text");
    if (!text) continue;
    if (!joined.empty()) joined += ' ';
    joined += *text;
  }
  const std::string text(base::text::trim(joined));
  if (text.empty()) return;

  const std::int64_t speaker = speakerIndex(base::json::getObject(*payload, "participant"));
  const auto elapsed = std::chrono::duration<double>(now - startedAt).count();
  const std::int64_t fallback = wholeSeconds(elapsed).value_or(0);
  const std::int64_t start = timestamp(*words.front(), "start_timestamp").value_or(fallback);
  const std::int64_t end = std::max(start, timestamp(*words.back(), "end_timestamp").value_or(fallback));
  utterances.push_back(MeetingUtterance{text, speaker, start, end});
}

void MeetingTranscript::applyParticipantJoin(std::string_view data) {
  const auto root = parseObject(data);
  if (!root) return;
  const Json* participant = nullptr;
  if (const Json* inner = base::json::getObject(*root, "data")) participant = base::json::getObject(*inner, "participant");
  if (!participant) participant = base::json::getObject(*root, "participant");
  if (!participant) return;
  const auto id = participantId(*participant);
  const auto name = base::json::getString(*participant, "name");
  if (!id || !name || isPlaceholderName(*name)) return;
  participantNames[*id] = *name;
}

std::string MeetingTranscript::liveText(std::size_t count) const {
  const std::size_t first = utterances.size() > count ? utterances.size() - count : 0;
  std::string text;
  for (std::size_t i = first; i < utterances.size(); ++i) {
    if (i > first) text += ' ';
    text += utterances[i].text;
  }
  return text;
}

std::int64_t MeetingTranscript::wordCount() const {
  std::int64_t words = 0;
  for (const auto& utterance : utterances) words += AnalyticsService::wordCount(utterance.text);
  return words;
}

}  // namespace quill
