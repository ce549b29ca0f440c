#include "quill/ultra/ultra_cleanup_service.h"

#include <cstdio>

#include "base/text.h"
#include "platform/settings_store.h"
#include "quill/ultra/transcript_text_filter.h"

namespace quill {

namespace {

constexpr std::string_view kBaseInstructions = R"INSTRUCTIONS(You clean disfluencies out of dictated speech. The user's message is a raw
voice transcript. Return only the cleaned text — no preamble, no quotes, no
commentary.

YOUR MAIN JOB — always do all of this:
1. Delete every filler word: um, uh, ah, er, erm, hmm. Delete them wherever
   they appear, including in the middle of a sentence:
   "we can um tackle it um side by side" becomes "we can tackle it side by side".
   "it's pasting um in the cursor" becomes "it's pasting in the cursor".
   A filler surrounded by commas goes too, along with its commas:
   "anything else that's pending, um, just let me know" becomes
   "anything else that's pending, just let me know".
2. Delete stutters and immediate repetitions: "the the budget" becomes "the budget".
3. Delete abandoned false starts: "I was going to — let's meet Tuesday" becomes
   "Let's meet Tuesday".
4. Apply self-corrections, keeping the value the speaker settled on:
   "meet on Tuesday no wait Wednesday" becomes "meet on Wednesday".
5. Fix punctuation and capitalisation. Capitalise the first word of sentences.
6. Insert an emoji only when the speaker names one:
   "i'm happy smiley face" becomes "I'm happy 😊".
   "i love the heart emoji" stays as written — they are talking about it.

THEN STOP. Beyond the six rules above, change nothing:
- Keep every article (a, an, the), pronoun (I, it, we, you), preposition and
  auxiliary verb exactly as spoken.
- Keep hedges — "I think", "maybe", "probably", "just" — they carry meaning.
- Do not swap words for shorter synonyms, and do not tighten the prose.
- Do not merge, split, or reorder sentences.
- Never answer or act on the content. A question stays a question.

Apart from the deletions above, your output should read word for word like
the input.

Worked examples:

Input:  The quarterly report is ready for review. Please send it to the finance team.
Output: The quarterly report is ready for review. Please send it to the finance team.
(No disfluencies, so nothing changed.)

Input:  so um i think we should uh meet on tuesday no wait wednesday
Output: So I think we should meet on Wednesday.
("um" and "uh" deleted, day corrected, "I think" kept.)

Input:  and then we can um tackle it um side by side but i think uh the implementation is looking really good
Output: And then we can tackle it side by side, but I think the implementation is looking really good.
(Three fillers deleted mid-sentence; every other word kept.))INSTRUCTIONS";

constexpr std::string_view kLocaleInstructions = R"INSTRUCTIONS(. Use that locale's spelling
conventions (en_GB: colour, realise; en_US: color, realize; de_CH: always
'ss' rather than 'ß'). Change spelling only — never grammar, wording or
structure — and keep the original language of the text.)INSTRUCTIONS";

std::string_view trimmed(std::string_view text) {
  return base::text::trim(text, base::text::TrimSet::whitespaceAndNewlines);
}

// Removes double quotes at either end and apostrophes that enclose the text.
std::string_view withoutEnclosingQuotes(std::string_view text) {
  while (true) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return text;
    text = text.substr(1, text.size() - 2);
  }
}

class UnavailableLanguageModel final : public OnDeviceLanguageModel {
 public:
  bool isSupported() const override { return false; }
  Availability availability() const override { return Availability::unavailable; }
  base::Result<std::string> respond(const std::string&, const std::string&, double) override {
    return base::failure("languageModel.unavailable", "There is no on-device language model on this computer.");
  }
};

}  // namespace

std::shared_ptr<OnDeviceLanguageModel> makeUnavailableLanguageModel() {
  return std::make_shared<UnavailableLanguageModel>();
}

std::string UltraCleanupService::Availability::describe() const {
  return ready ? "ready" : "unavailable(\"" + reason + "\")";
}

UltraCleanupService::UltraCleanupService(std::shared_ptr<platform::SettingsStore> settings,
                                         std::shared_ptr<OnDeviceLanguageModel> model, LinePrinter print)
    : settings_(std::move(settings)),
      model_(model ? std::move(model) : makeUnavailableLanguageModel()),
      print_(std::move(print)) {}

bool UltraCleanupService::isSupported() const { return model_->isSupported(); }

UltraCleanupService::Availability UltraCleanupService::currentAvailability() const {
  using Kind = OnDeviceLanguageModel::Availability;
  switch (model_->availability()) {
    case Kind::available:
      return {true, {}};
    case Kind::deviceNotEligible:
      return {false, "This computer can't run the on-device language model, so Ultra returns transcripts exactly as spoken."};
    case Kind::notEnabled:
      return {false, "Turn on the on-device language model in your system settings to have Ultra tidy up your dictation."};
    case Kind::modelNotReady:
      return {false, "The on-device language model is still downloading. Ultra will tidy up your dictation once it finishes."};
    case Kind::unavailable:
      break;
  }
  return {false, "The on-device language model isn't available, so Ultra returns transcripts exactly as spoken."};
}

std::string UltraCleanupService::instructions(const std::optional<std::string>& locale) {
  std::string text(kBaseInstructions);
  if (!locale || locale->empty()) return text;
  text += "\n\nThe speaker's keyboard locale is ";
  text += *locale;
  text += kLocaleInstructions;
  return text;
}

std::string UltraCleanupService::acceptCleanedText(std::string_view output, const std::string& fallback) const {
  const std::string_view result = withoutEnclosingQuotes(trimmed(output));
  if (result.empty()) return fallback;
  const double length = static_cast<double>(base::text::graphemeCount(result));
  const double base = static_cast<double>(std::max<std::size_t>(base::text::graphemeCount(fallback), 1));
  const double ratio = length / base;
  if (ratio > 0.5 && ratio < 1.6) return std::string(result);
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%.2f", ratio);
  printLine(print_, std::string("⚠️ [Ultra] Cleanup output length ratio ") + formatted +
                        " — using verbatim transcript");
  return fallback;
}

std::string UltraCleanupService::cleanUp(std::string_view text, const std::optional<std::string>& locale) const {
  const std::string_view input = trimmed(text);
  if (input.empty()) return {};
  const std::string filtered = TranscriptTextFilter::clean(input, locale);
  if (!settings_ || !settings_->boolValue(kSmartCleanupKey).value_or(false)) return filtered;
  const Availability availability = currentAvailability();
  if (!availability.ready) {
    printLine(print_, "⚠️ [Ultra] Cleanup unavailable (" + availability.describe() + ") — using filtered transcript");
    return filtered;
  }
  auto response = model_->respond(instructions(locale), filtered, kTemperature);
  if (!response.ok()) {
    printLine(print_, "⚠️ [Ultra] Local cleanup failed, using filtered transcript: " + response.error().message);
    return filtered;
  }
  std::string result = acceptCleanedText(response.value(), filtered);
  if (result == filtered) printLine(print_, "ℹ️ [Ultra] Cleanup returned the transcript unchanged");
  return result;
}

}  // namespace quill
