#include "meet_page.h"

#include "base/text.h"

namespace plenum::meet_page {

S dom(const char* name) { return S::inArray("AXDOMClassList", name); }

S anyDom(std::initializer_list<const char*> names) {
  std::vector<S> members;
  for (const char* name : names) members.push_back(dom(name));
  return S::any(std::move(members));
}

S named(const std::string& text) { return S::any({S::eq("AXDescription", text), S::eq("AXTitle", text)}); }

std::optional<std::string> valueText(const std::shared_ptr<AXUIWrapper>& element) {
  if (!element) return std::nullopt;
  return textAttribute(*element, "AXValue");
}

std::span<const std::string_view> overlayPhrases() {
  static constexpr std::string_view kPhrases[] = {"you are presenting", "your meet call is", "in another window",
                                                  "(presentation)",     "(your presentation)", "infinity mirror",
                                                  "try annotating"};
  return kPhrases;
}

std::span<const std::string_view> selfViewPhrases() {
  static constexpr std::string_view kPhrases[] = {"others might still see your full video", "your full video"};
  return kPhrases;
}

std::string normalizedCaption(std::string_view caption) {
  return std::string(base::text::trim(base::text::toLower(caption)));
}

bool containsAny(std::string_view text, std::span<const std::string_view> phrases) {
  for (const auto phrase : phrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace plenum::meet_page
