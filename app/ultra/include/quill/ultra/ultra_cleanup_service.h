#pragma once
// UltraCleanupService: tidies the text of a local dictation before it is
// pasted. The rule-based filter always runs first; when the switch
// "ultra.smartCleanup" is on and the on-device language model is available,
// the model is asked to remove disfluencies as well, and its answer is taken
// only when its length stays near the filtered text's. It never fails: every
// problem falls back to the filtered text with a log line.
//
// Thread-safe; cleanUp() blocks while the model answers (call it from a
// background queue). Stateless between calls.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quill/ultra/line_printer.h"
#include "quill/ultra/on_device_language_model.h"

namespace platform {
class SettingsStore;
}

namespace quill {

class UltraCleanupService {
 public:
  static constexpr const char* kSmartCleanupKey = "ultra.smartCleanup";
  static constexpr double kTemperature = 0.1;

  struct Availability {
    bool ready = false;
    std::string reason;  // why not, when not ready
    // `ready`, or `unavailable("<reason>")`.
    std::string describe() const;
    bool operator==(const Availability&) const = default;
  };

  UltraCleanupService(std::shared_ptr<platform::SettingsStore> settings, std::shared_ptr<OnDeviceLanguageModel> model,
                      LinePrinter print);

  // The platform has an on-device language model at all; when it has none
  // the application applies the filter directly.
  bool isSupported() const;
  // The text to paste (empty for a text of white space only).
  std::string cleanUp(std::string_view text, const std::optional<std::string>& locale) const;
  Availability currentAvailability() const;

  // The instructions of one request; a known locale adds its paragraph.
  static std::string instructions(const std::optional<std::string>& locale);
  // The model's output without white space and enclosing quotes, when its
  // length in characters is strictly between 0.5 and 1.6 times the
  // fallback's; otherwise (or when empty) the fallback. Double quotes at
  // either end go; apostrophes only in pairs around the text, so a closing
  // possessive ("the students'") stays.
  std::string acceptCleanedText(std::string_view output, const std::string& fallback) const;

 private:
  std::shared_ptr<platform::SettingsStore> settings_;
  std::shared_ptr<OnDeviceLanguageModel> model_;
  LinePrinter print_;
};

}  // namespace quill
