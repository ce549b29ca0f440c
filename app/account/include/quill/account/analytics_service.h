#pragma once
// AnalyticsService: the one place that knows the analytics switch, the
// identity rules and the exact name and properties of every product event.
// Switched off (sends nothing) when the project token is empty, which it is
// in development. Main thread only; never reports an error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quill/account/analytics_client.h"

namespace base {
class Clock;
}
namespace platform {
class SettingsStore;
}

namespace quill {

struct UserResponse;

class AnalyticsService {
 public:
  // The setting that holds the project token, and its default: the token of
  // the product's own analytics project.
  static constexpr std::string_view kTokenKey = "settings.analyticsToken";
  static constexpr std::string_view kDefaultToken = "qma_wYbhFJgQIPKJyHFtxUBqwuDyMJZOBeMNzRd3NqQjYcDW";
  static constexpr std::string_view kIngestionAddress = "https://eu.events.quillmate.app";

  // The token to use: empty in development, else the stored setting (a text),
  // else the default.
  static std::string projectToken(const platform::SettingsStore& settings, bool development);

  // Sets the client up at once when the token is not empty.
  AnalyticsService(std::string projectToken, std::shared_ptr<AnalyticsClient> client,
                   const base::Clock& clock);

  bool enabled() const { return enabled_; }

  void track(const std::string& event, const AnalyticsProperties& properties = {});
  void identify(const UserResponse& user);
  void reset();

  void trackMeetingDetected(const std::optional<std::string>& platform);
  void trackMeetingPromptShown(const std::optional<std::string>& platform);
  void trackMeetingPromptRecordClicked(const std::optional<std::string>& platform);
  void trackMeetingRecordingCompleted(const std::optional<std::string>& platform,
                                      std::int64_t durationSeconds);
  void trackMeetingRecordingFailed(const std::string& reason);
  // Server dictation: the text and the lifetime word count of the reply.
  void trackDictationCompleted(std::string_view text, std::int64_t lifetimeWordsUsed);
  void trackLocalDictationCompleted(std::string_view text, double audioDurationSeconds,
                                    std::int64_t processingMs);
  void trackDictationFailed(const std::string& errorTypeName);
  void trackRecordingStopped(double durationSeconds);
  void trackNetworkError(std::optional<std::int64_t> statusCode,
                         const std::optional<std::string>& errorDescription);
  // "Microphone", "Accessibility" or "Screen Recording".
  void trackPermissionGranted(const std::string& permission);
  void trackSettingChanged(const std::string& setting, bool enabled);
  void trackSettingsViewed(const std::string& page, const std::string& source);
  void trackLoginSuccess(bool isFirstLoginOnDevice);
  void trackLoginFailed(const std::string& reason);
  void trackFirstDictation();

  // Word count as the events count it: pieces between U+0020 characters,
  // empty pieces dropped (tabs and line breaks do not separate words).
  static std::int64_t wordCount(std::string_view text);
  // User-perceived characters (grapheme clusters) of UTF-8 text.
  static std::int64_t textLength(std::string_view text);

 private:
  bool enabled_;
  std::shared_ptr<AnalyticsClient> client_;
  const base::Clock& clock_;
};

}  // namespace quill
