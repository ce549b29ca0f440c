#include "hearken/language.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hearken {
namespace {

struct LanguageRow {
  Language language;
  const char* code;
  Script script;
};

constexpr LanguageRow kLanguages[] = {
    {Language::english, "en", Script::latin},       {Language::spanish, "es", Script::latin},
    {Language::french, "fr", Script::latin},        {Language::german, "de", Script::latin},
    {Language::italian, "it", Script::latin},       {Language::portuguese, "pt", Script::latin},
    {Language::romanian, "ro", Script::latin},      {Language::dutch, "nl", Script::latin},
    {Language::danish, "da", Script::latin},        {Language::swedish, "sv", Script::latin},
    {Language::finnish, "fi", Script::latin},       {Language::hungarian, "hu", Script::latin},
    {Language::estonian, "et", Script::latin},      {Language::latvian, "lv", Script::latin},
    {Language::lithuanian, "lt", Script::latin},    {Language::maltese, "mt", Script::latin},
    {Language::polish, "pl", Script::latin},        {Language::czech, "cs", Script::latin},
    {Language::slovak, "sk", Script::latin},        {Language::slovenian, "sl", Script::latin},
    {Language::croatian, "hr", Script::latin},      {Language::bosnian, "bs", Script::latin},
    {Language::russian, "ru", Script::cyrillic},    {Language::ukrainian, "uk", Script::cyrillic},
    {Language::belarusian, "be", Script::cyrillic}, {Language::bulgarian, "bg", Script::cyrillic},
    {Language::serbian, "sr", Script::cyrillic},    {Language::greek, "el", Script::greek},
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the UTF-8 text; an ill-formed sequence yields kInvalid.
template <class Visit>
bool anyScalar(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t scalar = kInvalid;
    std::size_t length = 1;
    if (c < 0x80) {
      scalar = c;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length > 1) {
      if (i + length > text.size()) return visit(kInvalid);
      char32_t value = c & (0x7F >> length);
      bool ok = true;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) ok = false;
        value = (value << 6) | (next & 0x3F);
      }
      static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && value >= kMinimum[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
        scalar = value;
      }
    }
    if (visit(scalar)) return true;
    i += length;
  }
  return false;
}

bool in(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

bool asciiPrintableNonLetter(char32_t c) {
  return in(c, 0x20, 0x7F) && !in(c, 'A', 'Z') && !in(c, 'a', 'z');
}

}  // namespace

const std::array<Language, 28>& LanguageInfo::allCases() {
  static const std::array<Language, 28> all = [] {
    std::array<Language, 28> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kLanguages[i].language;
    return out;
  }();
  return all;
}

std::string_view LanguageInfo::rawValue(Language language) { return kLanguages[static_cast<int>(language)].code; }

std::optional<Language> LanguageInfo::fromRawValue(std::string_view raw) {
  for (const auto& row : kLanguages) {
    if (raw == row.code) return row.language;
  }
  return std::nullopt;
}

Script LanguageInfo::script(Language language) { return kLanguages[static_cast<int>(language)].script; }

bool TokenLanguageFilter::hasNonLatinScalar(std::string_view text) {
  return anyScalar(text, [](char32_t c) {
    return !(in(c, 0x20, 0x7F) || in(c, 0xA0, 0xFF) || in(c, 0x100, 0x24F) || in(c, 0x300, 0x36F) ||
             in(c, 0x1E00, 0x1EFF));
  });
}

bool TokenLanguageFilter::hasNonCyrillicScalar(std::string_view text) {
  return anyScalar(text, [](char32_t c) { return !(in(c, 0x400, 0x4FF) || asciiPrintableNonLetter(c)); });
}

bool TokenLanguageFilter::hasNonGreekScalar(std::string_view text) {
  return anyScalar(text, [](char32_t c) {
    return !(in(c, 0x300, 0x3FF) || in(c, 0x1F00, 0x1FFF) || asciiPrintableNonLetter(c));
  });
}

bool TokenLanguageFilter::fits(std::string_view text, Script script) {
  switch (script) {
    case Script::latin: return !hasNonLatinScalar(text);
    case Script::cyrillic: return !hasNonCyrillicScalar(text);
    case Script::greek: return !hasNonGreekScalar(text);
  }
  return false;
}

std::optional<std::pair<int, float>> TokenLanguageFilter::selectTopKToken(
    const std::vector<int>& ids, const std::vector<float>& logits,
    const std::unordered_map<int, std::string>& vocabulary, Script script) {
  const std::size_t n = std::min(ids.size(), logits.size());
  if (n == 0) return std::nullopt;
  static const std::string kWordStart = "\u2581";
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < n; ++i) {
    auto entry = vocabulary.find(ids[i]);
    if (entry == vocabulary.end()) continue;
    std::string text = entry->second;
    for (auto at = text.find(kWordStart); at != std::string::npos; at = text.find(kWordStart, at)) {
      text.erase(at, kWordStart.size());
    }
    if (!text.empty() && !fits(text, script)) continue;
    if (!best || logits[i] > logits[*best]) best = i;
  }
  if (!best) return std::nullopt;

  float maximum = -std::numeric_limits<float>::infinity();
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(logits[i])) continue;
    if (!any || logits[i] > maximum) maximum = logits[i];
    any = true;
  }
  float probability = 0;
  if (any && std::isfinite(maximum)) {
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += std::exp(logits[i] - maximum);
    if (sum > 0) probability = std::clamp(std::exp(logits[*best] - maximum) / sum, 0.0f, 1.0f);
  }
  return std::make_pair(ids[*best], probability);
}

}  // namespace hearken
