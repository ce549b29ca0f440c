#include "quill/core/say_mode.h"

#include <array>
#include <utility>

namespace quill {

namespace {
constexpr std::array<std::pair<SayMode, std::string_view>, 5> kRawValues{{
    {SayMode::dictation, "dictation"},
    {SayMode::note, "note"},
    {SayMode::message, "message"},
    {SayMode::article, "article"},
    {SayMode::ultra, "ultra"},
}};
}  // namespace

const std::vector<SayMode>& allSayModes() {
  static const std::vector<SayMode> modes{SayMode::dictation, SayMode::note, SayMode::message,
                                          SayMode::article, SayMode::ultra};
  return modes;
}

std::string_view titleOf(SayMode mode) {
  switch (mode) {
    case SayMode::dictation: return "Dictation";
    case SayMode::note: return "Note";
    case SayMode::message: return "Message";
    case SayMode::article: return "Article";
    case SayMode::ultra: return "Ultra";
  }
  return "Dictation";
}

std::string_view toString(SayMode mode) {
  for (const auto& [value, raw] : kRawValues) {
    if (value == mode) return raw;
  }
  return "dictation";
}

std::optional<SayMode> sayModeFromString(std::string_view text) {
  for (const auto& [value, raw] : kRawValues) {
    if (raw == text) return value;
  }
  return std::nullopt;
}

SayMode sayModeFromStoredValue(const std::optional<std::string>& stored) {
  if (!stored) return SayMode::dictation;
  const std::string& text = *stored;
  if (text == "note") return SayMode::note;
  if (text == "message" || text == "email") return SayMode::message;
  if (text == "article") return SayMode::article;
  // "dictation", "standard", "prompt", "ultra" and anything unknown.
  return SayMode::dictation;
}

const std::vector<SayMode>& listedSayModes() {
  static const std::vector<SayMode> modes{SayMode::dictation, SayMode::note, SayMode::message,
                                          SayMode::article};
  return modes;
}

}  // namespace quill
