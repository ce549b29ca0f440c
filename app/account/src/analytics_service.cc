#include "quill/account/analytics_service.h"

#include <chrono>
#include <ctime>

#include "base/clock.h"
#include "base/text.h"
#include "platform/settings_store.h"
#include "quill/account/user_response.h"

namespace quill {

namespace {

std::string platformOrUnknown(const std::optional<std::string>& platform) {
  return platform && !platform->empty() ? *platform : std::string("unknown");
}

}  // namespace

std::string AnalyticsService::projectToken(const platform::SettingsStore& settings, bool development) {
  if (development) return {};
  return settings.stringValue(kTokenKey).value_or(std::string(kDefaultToken));
}

AnalyticsService::AnalyticsService(std::string projectToken, std::shared_ptr<AnalyticsClient> client,
                                   const base::Clock& clock)
    : enabled_(!projectToken.empty() && client != nullptr), client_(std::move(client)), clock_(clock) {
  if (!enabled_) return;
  client_->setUp(projectToken, std::string(kIngestionAddress));
  client_->registerSuperProperties({{"platform", std::string("linux")}});
}

void AnalyticsService::track(const std::string& event, const AnalyticsProperties& properties) {
  if (enabled_) client_->capture(event, properties);
}

void AnalyticsService::identify(const UserResponse& user) {
  if (!enabled_) return;
  client_->identify(user.email, {{"email", user.email}, {"user_id", user.id}});
}

void AnalyticsService::reset() {
  if (enabled_) client_->reset();
}

void AnalyticsService::trackMeetingDetected(const std::optional<std::string>& platform) {
  track("Meeting Detected", {{"Platform", platformOrUnknown(platform)}});
}

void AnalyticsService::trackMeetingPromptShown(const std::optional<std::string>& platform) {
  track("Meeting Prompt Shown", {{"Platform", platformOrUnknown(platform)}});
}

void AnalyticsService::trackMeetingPromptRecordClicked(const std::optional<std::string>& platform) {
  track("Meeting Prompt Record Clicked", {{"Platform", platformOrUnknown(platform)}});
}

void AnalyticsService::trackMeetingRecordingCompleted(const std::optional<std::string>& platform,
                                                      std::int64_t durationSeconds) {
  track("Meeting Recording Completed",
        {{"Platform", platformOrUnknown(platform)}, {"Duration Seconds", durationSeconds}});
}

void AnalyticsService::trackMeetingRecordingFailed(const std::string& reason) {
  track("Meeting Recording Failed", {{"Reason", reason}});
}

void AnalyticsService::trackDictationCompleted(std::string_view text, std::int64_t lifetimeWordsUsed) {
  track("Dictation Completed", {{"Text Length", textLength(text)},
                                {"Word Count", wordCount(text)},
                                {"Lifetime Words Used", lifetimeWordsUsed}});
}

void AnalyticsService::trackLocalDictationCompleted(std::string_view text, double audioDurationSeconds,
                                                    std::int64_t processingMs) {
  track("Dictation Completed", {{"Mode", std::string("ultra")},
                                {"Local", true},
                                {"Text Length", textLength(text)},
                                {"Word Count", wordCount(text)},
                                {"Audio Duration Ms", static_cast<std::int64_t>(audioDurationSeconds * 1000)},
                                {"Processing Ms", processingMs}});
}

void AnalyticsService::trackDictationFailed(const std::string& errorTypeName) {
  track("Dictation Failed", {{"Mode", std::string("ultra")}, {"Local", true}, {"Error", errorTypeName}});
}

void AnalyticsService::trackRecordingStopped(double durationSeconds) {
  track("Recording Stopped", {{"Duration Seconds", durationSeconds}});
}

void AnalyticsService::trackNetworkError(std::optional<std::int64_t> statusCode,
                                         const std::optional<std::string>& errorDescription) {
  AnalyticsProperties properties;
  if (statusCode) properties["Status Code"] = *statusCode;
  if (errorDescription) properties["Error Description"] = *errorDescription;
  track("Network Error", properties);
}

void AnalyticsService::trackPermissionGranted(const std::string& permission) {
  track("Permission Granted", {{"Permission", permission}});
}

void AnalyticsService::trackSettingChanged(const std::string& setting, bool enabled) {
  track("Setting Changed", {{"Setting", setting}, {"Enabled", enabled}});
}

void AnalyticsService::trackSettingsViewed(const std::string& page, const std::string& source) {
  track("Settings Viewed", {{"Page", page}, {"Source", source}});
}

void AnalyticsService::trackLoginSuccess(bool isFirstLoginOnDevice) {
  track("Login Success", {{"Is First Login On Device", isFirstLoginOnDevice}});
}

void AnalyticsService::trackLoginFailed(const std::string& reason) {
  track("Login Failed", {{"Reason", reason}});
}

void AnalyticsService::trackFirstDictation() {
  if (!enabled_) return;
  client_->captureSetOnce("First Dictation", {{"first_dictation_at", base::iso8601Utc(clock_.now())}});
}

std::int64_t AnalyticsService::wordCount(std::string_view text) {
  std::int64_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

std::int64_t AnalyticsService::textLength(std::string_view text) {
  return static_cast<std::int64_t>(base::text::graphemeCount(text));
}

}  // namespace quill
